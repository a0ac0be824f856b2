#pragma once

#include <QObject>

class EngineEvent;
class PelgarServer;

// When users may no longer change their passwords, nobody can be forced to: clears every
// user's forced-change mark as the basic permission is turned off.
class CanUsersChangePasswordChangeWatcher : public QObject {
public:
    explicit CanUsersChangePasswordChangeWatcher(PelgarServer* server);

private:
    void onEngineEvent(const EngineEvent& event);

    PelgarServer* m_server;
};
