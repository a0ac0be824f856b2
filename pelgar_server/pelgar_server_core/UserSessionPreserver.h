#pragma once

#include "UserSessionRestorer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>

class GreenTimer;
class PelgarServer;
class UserSession;
class UserSessionSnapshot;

// Keeps the sessions that outlive their connections (web sessions, mobile sessions with a
// device token) in the database, so that a restart within their time-outs restores them.
// The restore runs in slices of the main thread, clients served between them; a session a
// lookup concerns meanwhile is restored at once (UserSessionRestorer). The stored rows stay
// until their sessions are restored and stored again, so a crash meanwhile loses none.
class UserSessionPreserver : public QObject, public UserSessionRestorer {
public:
    static constexpr int kSaveAllIntervalMs = 60000;
    static constexpr qint64 kRestoreSliceMs = 20;

    // Restores the stored sessions from the first turn of the event loop on.
    explicit UserSessionPreserver(PelgarServer* server);
    ~UserSessionPreserver() override;

    static bool qualifiesForPreservation(const UserSession* session);
    static UserSessionSnapshot makeSnapshot(const UserSession* session);

    // For tests: whether stored sessions still wait to be restored, how many have been, and a
    // slice's length (set before the first turn).
    bool isRestoring() const { return !m_pendingById.isEmpty(); }
    int restoredCount() const { return m_restoredCount; }
    void setRestoreSliceMs(qint64 ms) { m_restoreSliceMs = ms; }

    void restoreUserSessionById(const QByteArray& userSessionId) override;
    void restoreUserSessionByIdHash(const QByteArray& userSessionIdHash) override;
    void restoreUserSessionsOfUser(qint64 userId) override;
    void restoreAllUserSessions() override;

private:
    void saveSnapshot(UserSession* session);
    void deleteSnapshot(UserSession* session);
    void saveAllSnapshots();
    void startRestoring();
    void restoreNextSlice();
    void restoreAt(qsizetype index);
    void finishRestoring();
    bool isUserSessionSnapshotExpired(const UserSessionSnapshot& snapshot) const;

    PelgarServer* m_server;
    GreenTimer* m_timer;
    // The stored snapshots in their order; one restored (or dropped) is taken out of the indexes.
    QList<UserSessionSnapshot> m_pending;
    QList<QByteArray> m_pendingIdHashes;
    qsizetype m_nextPending = 0;
    QHash<QByteArray, qsizetype> m_pendingById;
    QHash<QByteArray, qsizetype> m_pendingByIdHash;
    QMultiHash<qint64, qsizetype> m_pendingByUserId;
    int m_restoredCount = 0;
    qint64 m_restoreSliceMs = kRestoreSliceMs;
};
