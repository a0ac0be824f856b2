/*
 * Builds the ping request from its items and back; the items are the request id, the timestamp and
 * the process id, in that order.
 */
#include "pelgar_server_control_protocol/ControlPingRequest.h"

#include "ArgList.h"

namespace pelgar_server_control_protocol {

// The null state: the type is still set, while the id and both fields are 0.
PingRequest::PingRequest()
    : Request(NetworkMessageType::PingRequest, true, 0)
{
}

PingRequest::PingRequest(qint32 requestId, qint64 clientTimestampUtcMillis, qint64 processId)
    : Request(NetworkMessageType::PingRequest, false, requestId)
    , m_clientTimestampUtcMillis(clientTimestampUtcMillis)
    , m_processId(processId)
{
}

PingRequest PingRequest::fromArgs(const ArgList& args)
{
    qint32 requestId = 0;
    qint64 clientTimestampUtcMillis = 0;
    qint64 processId = 0;
    // Positions and widths must match toArgs. The first item that fails stops the reading, and the
    // values already read are dropped with the locals.
    if (!args.getInt32(0, &requestId) || !args.getInt64(1, &clientTimestampUtcMillis)
        || !args.getInt64(2, &processId)) {
        logWrongArgs(args);
        return PingRequest();
    }
    return PingRequest(requestId, clientTimestampUtcMillis, processId);
}

ArgList PingRequest::toArgs() const
{
    ArgList args;
    args.appendInt32(requestId());
    args.appendInt64(m_clientTimestampUtcMillis);
    args.appendInt64(m_processId);
    return args;
}

// Text for people, not for parsing; the process id is not part of it.
QString PingRequest::toString() const
{
    if (isNull()) {
        return QStringLiteral("PingRequest[Null]");
    }
    return QStringLiteral("PingRequest[m_requestId=%1, m_clientTimestampUtcMillis=%2]")
        .arg(requestId())
        .arg(m_clientTimestampUtcMillis);
}

} // namespace pelgar_server_control_protocol
