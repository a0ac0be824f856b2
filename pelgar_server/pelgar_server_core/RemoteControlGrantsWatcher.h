#pragma once

#include <QObject>

class PelgarServer;
struct RoomAccessChange;

// Withdraws the remote-control grants that a change of rooms or of rights in rooms has made
// void: a controller who is no member of the room any more, a room that is gone, a sharer who
// may no longer share her screen there. Input under such a grant stops at once, and a later
// login of the former controller is told of no grant.
class RemoteControlGrantsWatcher : public QObject {
public:
    explicit RemoteControlGrantsWatcher(PelgarServer* server);

private:
    void onRoomAccessChanged(const RoomAccessChange& change);

    PelgarServer* m_server;
};
