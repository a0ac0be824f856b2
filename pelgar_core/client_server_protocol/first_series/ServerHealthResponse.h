#pragma once

#include "PelgarServerHealth.h"
#include "Response.h"

#include <QString>

namespace client_server_protocol {

// A health sample of the server with its version, protocol range and counts. Travels without
// its error item; an older server stops after the protocol range, which reads as counts of 0.
class ServerHealthResponse : public Response {
    PELGAR_NETWORK_MESSAGE(ServerHealthResponse)

    ServerHealthResponse();
    ServerHealthResponse(qint32 requestId, const PelgarServerHealth& pelgarServerHealth,
        const QString& pelgarServerVersion, qint16 pelgarServerMinProtocolVersion,
        qint16 pelgarServerMaxProtocolVersion, qint64 pelgarServerUptimeInMillis, qint32 numberOfTcpConnections,
        qint32 numberOfUserSessions);

    const PelgarServerHealth& pelgarServerHealth() const { return m_pelgarServerHealth; }
    QString pelgarServerVersion() const { return m_pelgarServerVersion; }
    qint16 pelgarServerMinProtocolVersion() const { return m_pelgarServerMinProtocolVersion; }
    qint16 pelgarServerMaxProtocolVersion() const { return m_pelgarServerMaxProtocolVersion; }
    qint64 pelgarServerUptimeInMillis() const { return m_pelgarServerUptimeInMillis; }
    qint32 numberOfTcpConnections() const { return m_numberOfTcpConnections; }
    qint32 numberOfUserSessions() const { return m_numberOfUserSessions; }

private:
    PelgarServerHealth m_pelgarServerHealth;
    QString m_pelgarServerVersion;
    qint16 m_pelgarServerMinProtocolVersion = 0;
    qint16 m_pelgarServerMaxProtocolVersion = 0;
    qint64 m_pelgarServerUptimeInMillis = 0;
    qint32 m_numberOfTcpConnections = 0;
    qint32 m_numberOfUserSessions = 0;
};

} // namespace client_server_protocol
