/*
 * Builds the answer to a ping from its items and back; it has the request's first two items and no
 * process id.
 */
#include "pelgar_server_control_protocol/ControlPingResponse.h"

#include "ArgList.h"

namespace pelgar_server_control_protocol {

PingResponse::PingResponse()
    : Response(NetworkMessageType::PingResponse, true, 0)
{
}

PingResponse::PingResponse(qint32 requestId, qint64 clientTimestampUtcMillis)
    : Response(NetworkMessageType::PingResponse, false, requestId)
    , m_clientTimestampUtcMillis(clientTimestampUtcMillis)
{
}

// Returns a null message, after logging the items, when either one is missing or of another type;
// callers test isNull and not the id, since 0 can also be a real one.
PingResponse PingResponse::fromArgs(const ArgList& args)
{
    qint32 requestId = 0;
    qint64 clientTimestampUtcMillis = 0;
    if (!args.getInt32(0, &requestId) || !args.getInt64(1, &clientTimestampUtcMillis)) {
        logWrongArgs(args);
        return PingResponse();
    }
    return PingResponse(requestId, clientTimestampUtcMillis);
}

// The order written here is the wire order that fromArgs reads by index, so the two change
// together.
ArgList PingResponse::toArgs() const
{
    ArgList args;
    args.appendInt32(requestId());
    args.appendInt64(m_clientTimestampUtcMillis);
    return args;
}

QString PingResponse::toString() const
{
    if (isNull()) {
        return QStringLiteral("PingResponse[Null]");
    }
    return QStringLiteral("PingResponse[m_requestId=%1, m_clientTimestampUtcMillis=%2]")
        .arg(requestId())
        .arg(m_clientTimestampUtcMillis);
}

} // namespace pelgar_server_control_protocol
