#pragma once

#include <QObject>

class PelgarServer;
class ServerPropertyChangedEngineEvent;

namespace client_server_protocol {
class NetworkMessage;
}

// Tells clients about a changed administrator setting: everybody about the basic permissions,
// the administrators about the TLS, push, directory and SMTP options. The TLS key's pass phrase
// and the directory's bind password never leave the server this way.
class ServerPropertyChangedEngineEventHandler : public QObject {
public:
    ServerPropertyChangedEngineEventHandler(PelgarServer* server, QObject* parent);

    void handle(const ServerPropertyChangedEngineEvent& event);
    // To every account with the administrator flag, whatever its status.
    void sendToAdministrators(const client_server_protocol::NetworkMessage& message);

private:
    PelgarServer* const m_server;
};
