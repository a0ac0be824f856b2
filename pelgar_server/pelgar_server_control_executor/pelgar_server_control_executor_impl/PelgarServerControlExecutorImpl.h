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

    PelgarServerControlExecutorImpl(
        Engine* engine, const HostPort& controlServer, const HostPort& ownListenAddress, QObject* parent);

    void start() override;

    // Lost, with the connection's line, while the connection is down: nothing is queued.
    void sendToServer(const pelgar_server_control_protocol::NetworkMessage& message);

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
