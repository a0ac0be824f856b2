/*
 * Builds a request whose only item is its id, and reads it back.
 */
#include "pelgar_server_control_protocol/ServerInitialInfoRequest.h"

#include "ArgList.h"

namespace pelgar_server_control_protocol {

ServerInitialInfoRequest::ServerInitialInfoRequest()
    : Request(NetworkMessageType::ServerInitialInfoRequest, true, 0)
{
}

// The id comes from the caller, as this constructor does not draw one from generateRequestId.
ServerInitialInfoRequest::ServerInitialInfoRequest(qint32 requestId)
    : Request(NetworkMessageType::ServerInitialInfoRequest, false, requestId)
{
}

// The null result has id 0, which a readable message may have too, so isNull is what tells them
// apart.
ServerInitialInfoRequest ServerInitialInfoRequest::fromArgs(const ArgList& args)
{
    qint32 requestId = 0;
    if (!args.getInt32(0, &requestId)) {
        logWrongArgs(args);
        return ServerInitialInfoRequest();
    }
    return ServerInitialInfoRequest(requestId);
}

// The single item is index 0 in fromArgs.
ArgList ServerInitialInfoRequest::toArgs() const
{
    ArgList args;
    args.appendInt32(requestId());
    return args;
}

QString ServerInitialInfoRequest::toString() const
{
    if (isNull()) {
        return QStringLiteral("ServerInitialInfoRequest[Null]");
    }
    return QStringLiteral("ServerInitialInfoRequest[m_requestId=%1]").arg(requestId());
}

} // namespace pelgar_server_control_protocol
