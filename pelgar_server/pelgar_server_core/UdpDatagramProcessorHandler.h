#pragma once

#include <QObject>
#include <QSet>

class PelgarServer;
struct RoomAccessChange;
class UdpDatagramProcessor;

// Keeps the UDP thread's copy of the sessions and of room membership in step with the
// session pool and the engine.
class UdpDatagramProcessorHandler : public QObject {
public:
    UdpDatagramProcessorHandler(UdpDatagramProcessor* processor, PelgarServer* server);

private:
    void onMembershipChanged(const RoomAccessChange& change);
    // The rooms of the users changed since the last send; everybody's after a change of all.
    void sendChanges();
    void sendUserToRoomRelations();

    UdpDatagramProcessor* m_processor;
    PelgarServer* m_server;
    // A change was sent in this event-loop turn; the turn's end is queued.
    bool m_isTurnPending = false;
    // Changed after that, to be sent when the turn ends.
    QSet<qint64> m_usersChangedInTurn;
    bool m_isEveryoneChangedInTurn = false;
};
