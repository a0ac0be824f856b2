#pragma once

#include "PresenceStatus.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <optional>

class PelgarServer;
class TcpConnection;
class UserSession;

// Decides the presence others see for each user from the status the user chose, the state
// of the user's sessions and the user's intercom audio, and tells the administrators and
// the user's roommates whenever that final status changes. Memory only: a restart forgets
// every choice. Main thread only.
class PresenceStatusManager : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("TcpConnection.h")
    Q_MOC_INCLUDE("UserSession.h")

public:
    explicit PresenceStatusManager(PelgarServer* server);

    // The status last announced; a user never refreshed is computed and cached silently.
    PresenceStatus presenceStatus(qint64 userId);
    // Any value is kept, Offline and Undefined included; it outlives the user's sessions.
    void setChosenPresenceStatus(qint64 userId, PresenceStatus status);

public slots:
    void onUserSessionIdSet(TcpConnection* connection);
    void scheduleRefresh(UserSession* session);
    void scheduleRefreshByUserId(qint64 userId);
    void refreshFinalPresenceStatus(qint64 userId);

private:
    // The refreshes scheduled since the last run of these, each user once; each recipient is told
    // of all their changes it may see in one event.
    void refreshPending();
    // The new final status, stored, when it differs from the one last told.
    std::optional<PresenceStatus> refreshedStatus(qint64 userId);
    PresenceStatus computeFinalPresenceStatus(qint64 userId) const;
    bool isEveryUserSessionIsIdleOrNoConnections(const QList<UserSession*>& connectedSessions) const;

    PelgarServer* const m_server;
    QHash<qint64, PresenceStatus> m_chosenStatuses;
    QHash<qint64, PresenceStatus> m_finalStatuses;
    QList<qint64> m_pendingRefreshes;
    QSet<qint64> m_pendingRefreshUserIds;
};
