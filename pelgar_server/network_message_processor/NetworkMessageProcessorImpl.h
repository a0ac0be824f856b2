#pragma once

#include "Permission.h"
#include "RequestAdmission.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

class PelgarServer;
class RequestHandler;
class TcpConnection;
class UserSession;

namespace client_server_protocol {
class NetworkMessage;
}

namespace network_message_processor_impl {

class NetworkMessageProcessorStats;

// Keeps the round trips pings report, oldest first, in the history of the session the connection
// is bound to, which it gives; a connection whose session has gone is logged.
UserSession* keepPingRoundTrips(
    PelgarServer* server, const TcpConnection* connection, const QList<qint16>& roundTripTimesInMillis);

// The road of one client message: pre-login requests at once; everything else needs a live
// session, restarts its inactivity timer, must be permitted, and then goes to its handler.
// Every refusal is answered on the message's own connection.
class NetworkMessageProcessorImpl : public QObject {
    Q_OBJECT

public:
    NetworkMessageProcessorImpl(PelgarServer* server, QObject* parent);

    PelgarServer* server() const { return m_server; }
    NetworkMessageProcessorStats* stats() const { return m_stats; }

    void onNetworkMessage(const client_server_protocol::NetworkMessage& message, TcpConnection* connection);
    // A message too large to be read, answered from its type alone: a type that needs a
    // session without one is refused as any such message is, everything else as too large.
    void onMessageRefused(quint16 type, qint64 size, qint32 limit, TcpConnection* connection);
    // Pings the connection's worker answered: what their handling here would have kept is kept,
    // and they are counted among the messages handled.
    void onPingsAnswered(
        const QList<qint16>& previousRoundTripTimes, qint64 count, qint64 handlingNanos, TcpConnection* connection);
    // The gate's steps in their order, for any transport: a pre-login request gets its handler
    // at once; anything else needs the session, restarts its inactivity timer, must be
    // permitted, and a request then gets the handler of its type. Refusals come back as the
    // answer to send. A caller without a session whose credentials proved its user passes
    // that user instead (-1 for none), and skips only the session step.
    RequestAdmission admit(const client_server_protocol::NetworkMessage& message, const QByteArray& userSessionId,
        const QByteArray& connectionId, qint64 userIdWithoutSession = -1);
    // The checker's decision; a denial is logged.
    Permission checkPermission(const client_server_protocol::NetworkMessage& message, qint64 userId) const;

private:
    // A storage failure on the road is answered like a refusal, with the storage's text.
    void process(const client_server_protocol::NetworkMessage& message, TcpConnection* connection);
    // The road itself; the handler it started, if any, is left in `handler`.
    void processAdmitted(const client_server_protocol::NetworkMessage& message, TcpConnection* connection,
        QPointer<RequestHandler>& handler);

    PelgarServer* m_server;
    NetworkMessageProcessorStats* m_stats;
};

} // namespace network_message_processor_impl
