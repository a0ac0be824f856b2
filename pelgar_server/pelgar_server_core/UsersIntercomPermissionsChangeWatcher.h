#pragma once

#include <QObject>

#include <functional>

class Engine;
class PelgarServer;
class UserIntercomSummary;
class UserSession;
struct RoomAccessChange;

// Cuts the intercom rooms of live sessions back to what their users may still use whenever
// their rooms or their rights in rooms change: a member who leaves or is removed from a room,
// or loses a permission there, stops sending and receiving its audio and camera at once.
class UsersIntercomPermissionsChangeWatcher : public QObject {
public:
    using Filter = std::function<UserIntercomSummary(Engine*, const UserIntercomSummary&)>;

    // The filter is the permission rule; tests give their own.
    explicit UsersIntercomPermissionsChangeWatcher(PelgarServer* server, Filter filter = Filter());

private:
    void onRoomAccessChanged(const RoomAccessChange& change);
    // The users of the sessions whose rooms were cut.
    QList<qint64> refilter(const QList<UserSession*>& sessions);

    PelgarServer* m_server;
    Filter m_filter;
};
