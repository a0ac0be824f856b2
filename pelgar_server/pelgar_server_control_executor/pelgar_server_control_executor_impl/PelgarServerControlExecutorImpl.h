#pragma once

#include "HostPort.h"
#include "PelgarServerControlExecutor.h"

class QTimer;

namespace pelgar_server_control_protocol {
class NetworkMessage;
}

namespace pelgar_server_control_executor_impl {

class ClientConnection;
class NetworkMessageProcessor;

class PelgarServerControlExecutorImpl : public PelgarServerControlExecutor {
    Q_OBJECT

public:
    static constexpr int kPingIntervalMs = 30000;
    // Once the control server has answered a ping on a connection, this many ping intervals
    // without any frame from it drop the connection. One that never answers keeps it.
    static constexpr int kSilentPingIntervals = 2;

    PelgarServerControlExecutorImpl(Engine* engine, const HostPort& controlServer, const HostPort& ownListenAddress,
        QObject* parent, int pingIntervalMs = kPingIntervalMs);

    void start() override;

    // Lost, with the connection's line, while the connection is down: nothing is queued.
    void sendToServer(const pelgar_server_control_protocol::NetworkMessage& message);

    // The control server answers pings on this connection: its silence is watched from now on.
    void onPingAnswered();

    Engine* engine() const { return m_engine; }
    HostPort listenHostPort() const { return m_listenHostPort; }

signals:
    // Each decoded message, handled at once and deleted afterwards.
    void incomingMessage(const pelgar_server_control_protocol::NetworkMessage* message);

private slots:
    void onIncomingMessage(const QByteArray& payload);
    void onConnectedToServer();
    void sendPingRequestToServer();

private:
    Engine* m_engine;
    ClientConnection* m_connection;
    HostPort m_listenHostPort;
    NetworkMessageProcessor* m_processor;
    QTimer* m_pingTimer;
};

} // namespace pelgar_server_control_executor_impl
