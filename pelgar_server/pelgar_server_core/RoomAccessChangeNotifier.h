#pragma once

#include <QList>
#include <QObject>

class EngineEvent;
class PelgarServer;

// Whose rooms, or rights in rooms, an engine change may have altered.
struct RoomAccessChange {
    // A basic permission of all rooms changed: every user is concerned, and userIds is empty.
    bool isEveryone = false;
    QList<qint64> userIds;
    // Who is in which room changed, not only what members may do there.
    bool isMembershipChanged = false;
};

// Turns the engine's changes of memberships, rooms, users and basic room permissions into one
// signal. Everything that keeps per-room media state (the sessions' intercom rooms, the UDP
// side's copy of them and of membership, the remote-control grants) listens to this rather
// than picking engine events of its own, so that no holder misses a change the others see.
class RoomAccessChangeNotifier : public QObject {
    Q_OBJECT

public:
    explicit RoomAccessChangeNotifier(PelgarServer* server);

    // For changes written with the engine's signals blocked (a bulk import): told once for all
    // of them, as their engine events would have told it one by one.
    void announce(const RoomAccessChange& change);

signals:
    // Emitted synchronously inside the engine event, after the change has been written.
    void roomAccessChanged(const RoomAccessChange& change);

private:
    void onEngineEvent(const EngineEvent& event);

    PelgarServer* m_server;
};
