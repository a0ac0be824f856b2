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
    void onMembershipChanged();
    void sendUserToRoomRelations();

    UdpDatagramProcessor* m_processor;
    PelgarServer* m_server;
    // A change was sent in this event-loop turn; the turn's end is queued.
    bool m_isTurnPending = false;
    // Memberships changed after that, to be sent when the turn ends.
    bool m_isChangedInTurn = false;
};
