/*
 * Holds the data of a response in four private fields that are read through plain accessors and
 * have no setters, with toArgs() and fromArgs() as the way to an argument list and back.
 */
#pragma once

#include "pelgar_server_control_protocol/ControlNetworkMessage.h"

namespace pelgar_server_control_protocol {

// The server's process, working folder and listen address.
class ServerInitialInfoResponse : public Response {
public:
    ServerInitialInfoResponse();
    ServerInitialInfoResponse(
        qint32 requestId, qint64 processId, const QString& workingDirectory, const QString& host, quint16 port);
    static ServerInitialInfoResponse fromArgs(const ArgList& args);

    qint64 processId() const { return m_processId; }
    QString workingDirectory() const { return m_workingDirectory; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

    ArgList toArgs() const override;
    QString toString() const override;

private:
    // The zeros here and at the port stand wherever a constructor gives no other value.
    qint64 m_processId = 0;
    QString m_workingDirectory;
    QString m_host;
    quint16 m_port = 0;
};

} // namespace pelgar_server_control_protocol
