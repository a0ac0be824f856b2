#pragma once

#include <QObject>

namespace pelgar_server_control_protocol {
class CreateOrUpdateAdminAccountCommand;
class NetworkMessage;
class ServerInitialInfoRequest;
} // namespace pelgar_server_control_protocol

namespace pelgar_server_control_executor_impl {

class PelgarServerControlExecutorImpl;

// Carries out each message the control server sends, on the main thread.
class NetworkMessageProcessor : public QObject {
    Q_OBJECT

public:
    // Child of the executor; handles every message it emits, synchronously.
    explicit NetworkMessageProcessor(PelgarServerControlExecutorImpl* executor);

    void processMessage(const pelgar_server_control_protocol::NetworkMessage* message);

private:
    void processServerInitialInfoRequest(const pelgar_server_control_protocol::ServerInitialInfoRequest& request);
    void processCreateOrUpdateAdminAccountCommand(
        const pelgar_server_control_protocol::CreateOrUpdateAdminAccountCommand& command);

    PelgarServerControlExecutorImpl* m_executor;
};

} // namespace pelgar_server_control_executor_impl
