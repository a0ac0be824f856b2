#pragma once

#include <QObject>

class PelgarServer;
class UdpDatagramProcessor;

// Keeps the UDP thread's copy of the sessions and of room membership in step with the
// session pool and the engine.
class UdpDatagramProcessorHandler : public QObject {
public:
    UdpDatagramProcessorHandler(UdpDatagramProcessor* processor, PelgarServer* server);

private:
    void sendUserToRoomRelations();

    UdpDatagramProcessor* m_processor;
    PelgarServer* m_server;
    bool m_isSendPending = false;
};
