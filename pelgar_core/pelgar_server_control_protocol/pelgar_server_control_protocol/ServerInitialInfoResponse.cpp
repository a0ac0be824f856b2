/*
 * Carries a server's process id, working directory, host and port, together with the id of a
 * request, to and from the items of a control message. The five items have fixed places, with the
 * request id first as in the other requests and responses.
 */
#include "pelgar_server_control_protocol/ServerInitialInfoResponse.h"

#include "ArgList.h"
#include "ToStringBuilder.h"

namespace pelgar_server_control_protocol {

// Keeps the response type, with request id 0 and the remaining fields at their defaults.
ServerInitialInfoResponse::ServerInitialInfoResponse()
    : Response(NetworkMessageType::ServerInitialInfoResponse, true, 0)
{
}

ServerInitialInfoResponse::ServerInitialInfoResponse(
    qint32 requestId, qint64 processId, const QString& workingDirectory, const QString& host, quint16 port)
    : Response(NetworkMessageType::ServerInitialInfoResponse, false, requestId)
    , m_processId(processId)
    , m_workingDirectory(workingDirectory)
    , m_host(host)
    , m_port(port)
{
}

ServerInitialInfoResponse ServerInitialInfoResponse::fromArgs(const ArgList& args)
{
    qint32 requestId = 0;
    qint64 processId = 0;
    QString workingDirectory;
    QString host;
    quint16 port = 0;
    // Read in the order toArgs writes. One unreadable item makes the whole message null, so a
    // caller never gets, say, a host without its port.
    if (!args.getInt32(0, &requestId) || !args.getInt64(1, &processId) || !args.getString(2, &workingDirectory)
        || !args.getString(3, &host) || !args.getUInt16(4, &port)) {
        logWrongArgs(args);
        return ServerInitialInfoResponse();
    }
    return ServerInitialInfoResponse(requestId, processId, workingDirectory, host, port);
}

ArgList ServerInitialInfoResponse::toArgs() const
{
    ArgList args;
    args.appendInt32(requestId());
    args.appendInt64(m_processId);
    args.appendString(m_workingDirectory);
    args.appendString(m_host);
    // Written as an unsigned 16-bit item, which holds every port from 0 to 65535; a signed one
    // would end at 32767.
    args.appendUInt16(m_port);
    return args;
}

QString ServerInitialInfoResponse::toString() const
{
    // The null state is printed as a field beside the others, so a null message shows its default
    // values too.
    return ToStringBuilder(QStringLiteral("ServerInitialInfoResponse"))
        .add(QStringLiteral("isNull()"), isNull())
        .add(QStringLiteral("requestId()"), QString::number(requestId()))
        .add(QStringLiteral("m_processId"), QString::number(m_processId))
        .add(QStringLiteral("m_workingDirectory"), m_workingDirectory)
        .add(QStringLiteral("m_host"), m_host)
        .add(QStringLiteral("m_port"), QString::number(m_port))
        .toString();
}

} // namespace pelgar_server_control_protocol
