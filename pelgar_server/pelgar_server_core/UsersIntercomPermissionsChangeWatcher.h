#pragma once

#include <QObject>

#include <functional>

class Engine;
class EngineEvent;
class PelgarServer;
class UserIntercomSummary;
class UserSession;

// Cuts the intercom rooms of live sessions back to what their users may still use, when a
// user's room membership or the basic intercom permissions of rooms change.
class UsersIntercomPermissionsChangeWatcher : public QObject {
public:
    using Filter = std::function<UserIntercomSummary(Engine*, const UserIntercomSummary&)>;

    // The filter is the permission rule; tests give their own.
    explicit UsersIntercomPermissionsChangeWatcher(PelgarServer* server, Filter filter = Filter());

private:
    void onEngineEvent(const EngineEvent& event);
    void refilter(const QList<UserSession*>& sessions);

    PelgarServer* m_server;
    Filter m_filter;
};
