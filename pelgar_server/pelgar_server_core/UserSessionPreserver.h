#pragma once

#include <QObject>

class GreenTimer;
class PelgarServer;
class UserSession;
class UserSessionSnapshot;

// Keeps the sessions that outlive their connections (web sessions, mobile sessions with a
// device token) in the database, so that a restart within their time-outs restores them.
class UserSessionPreserver : public QObject {
public:
    static constexpr int kSaveAllIntervalMs = 60000;

    // Restores the stored sessions in the first turn of the event loop.
    explicit UserSessionPreserver(PelgarServer* server);

    static bool qualifiesForPreservation(const UserSession* session);
    static UserSessionSnapshot makeSnapshot(const UserSession* session);

private:
    void saveSnapshot(UserSession* session);
    void deleteSnapshot(UserSession* session);
    void saveAllSnapshots();
    void restoreUserSessionsFromSnapshots();
    bool isUserSessionSnapshotExpired(const UserSessionSnapshot& snapshot) const;

    PelgarServer* m_server;
    GreenTimer* m_timer;
};
