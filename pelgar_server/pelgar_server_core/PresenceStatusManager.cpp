#include "PresenceStatusManager.h"

#include "IntercomSummaryManager.h"
#include "OutgoingNetworkMessage.h"
#include "PelgarServer.h"
#include "PresenceStatusChangedEvent.h"
#include "TcpConnection.h"
#include "TcpConnectionFinder.h"
#include "TcpConnectionPool.h"
#include "UserIntercomSummary.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QDebug>
#include <QMap>
#include <QTimer>

#include <optional>
#include <utility>

PresenceStatusManager::PresenceStatusManager(PelgarServer* server)
    : QObject(server)
    , m_server(server)
{
    UserSessionPool* pool = server->userSessionPool();
    connect(pool, &UserSessionPool::userSessionCreated, this, &PresenceStatusManager::scheduleRefresh);
    connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this, &PresenceStatusManager::scheduleRefresh);
    connect(pool, &UserSessionPool::lastConnectionForUserSessionIsAboutToBeDestroyed, this,
        &PresenceStatusManager::scheduleRefresh);
    connect(pool, &UserSessionPool::userSessionIdleStateChanged, this, &PresenceStatusManager::scheduleRefresh);
    connect(
        pool, &UserSessionPool::userSessionUserIntercomSummaryChanged, this, &PresenceStatusManager::scheduleRefresh);
    connect(server->tcpConnectionPool(), &TcpConnectionPool::userSessionIdSet, this,
        &PresenceStatusManager::onUserSessionIdSet);
}

PresenceStatus PresenceStatusManager::presenceStatus(qint64 userId)
{
    const auto found = m_finalStatuses.constFind(userId);
    if (found != m_finalStatuses.constEnd()) {
        return found.value();
    }
    const PresenceStatus status = computeFinalPresenceStatus(userId);
    m_finalStatuses.insert(userId, status);
    return status;
}

void PresenceStatusManager::setChosenPresenceStatus(qint64 userId, PresenceStatus status)
{
    m_chosenStatuses.insert(userId, status);
    scheduleRefreshByUserId(userId);
}

void PresenceStatusManager::onUserSessionIdSet(TcpConnection* connection)
{
    const QByteArray userSessionId = connection->userSessionId();
    const UserSession* session = m_server->userSessionPool()->findByUserSessionId(userSessionId);
    if (session == nullptr) {
        qCritical().noquote() << "UserSession not found by userSessionId" << userSessionId.toHex();
        return;
    }
    scheduleRefreshByUserId(session->userId());
}

void PresenceStatusManager::scheduleRefresh(UserSession* session)
{
    scheduleRefreshByUserId(session->userId());
}

// The users whose changes went to the recipients sorted out last: in a login wave or a mass
// disconnect, user after user has the same audience (a large room's members), whose thousands
// of connections are then found once, not once per user.
struct PresenceStatusManager::Audience {
    QList<qint64> userIds;
    std::optional<TcpConnectionFanOut> fanOut;
};

void PresenceStatusManager::scheduleRefreshByUserId(qint64 userId)
{
    // After the current event: a session or connection that is about to go is gone by then.
    // Those scheduled until the refresh runs go together, and a user scheduled twice meanwhile
    // is refreshed once: the refresh sends only what differs from what was last told.
    if (m_pendingRefreshUserIds.contains(userId)) {
        return;
    }
    m_pendingRefreshUserIds.insert(userId);
    m_pendingRefreshes.append(userId);
    if (m_pendingRefreshes.size() == 1) {
        QTimer::singleShot(0, this, &PresenceStatusManager::refreshPending);
    }
}

void PresenceStatusManager::refreshPending()
{
    const QList<qint64> userIds = std::exchange(m_pendingRefreshes, {});
    m_pendingRefreshUserIds.clear();
    Audience lastAudience;
    for (const qint64 userId : userIds) {
        refreshFinalPresenceStatus(userId, &lastAudience);
    }
}

void PresenceStatusManager::refreshFinalPresenceStatus(qint64 userId)
{
    Audience audience;
    refreshFinalPresenceStatus(userId, &audience);
}

void PresenceStatusManager::refreshFinalPresenceStatus(qint64 userId, Audience* lastAudience)
{
    const PresenceStatus status = computeFinalPresenceStatus(userId);
    const auto previous = m_finalStatuses.constFind(userId);
    const PresenceStatus previousStatus
        = previous != m_finalStatuses.constEnd() ? previous.value() : PresenceStatus(PresenceStatus::Offline);
    if (status == previousStatus) {
        return;
    }
    m_finalStatuses.insert(userId, status);
    const client_server_protocol::PresenceStatusChangedEvent event(QMap<qint64, PresenceStatus> { { userId, status } });
    // Unhurried: in a wave of logins or lost connections each recipient takes the changes of
    // several users in one write instead of one each.
    const SharedOutgoingNetworkMessage message = OutgoingNetworkMessage::copyOf(event, true);
    if (message == nullptr) {
        return;
    }
    QList<qint64> audience = TcpConnectionFinder::presenceAudienceOf(m_server, userId);
    if (!lastAudience->fanOut.has_value() || audience != lastAudience->userIds) {
        lastAudience->fanOut.emplace(TcpConnectionFinder(m_server).byUserIds(audience));
        lastAudience->userIds = std::move(audience);
    }
    lastAudience->fanOut->send(message);
}

PresenceStatus PresenceStatusManager::computeFinalPresenceStatus(qint64 userId) const
{
    const UserSessionPool* pool = m_server->userSessionPool();
    if (!pool->hasUserSessionsOf(userId)) {
        return PresenceStatus::Offline;
    }
    const auto chosen = m_chosenStatuses.constFind(userId);
    const PresenceStatus chosenStatus
        = chosen != m_chosenStatuses.constEnd() ? chosen.value() : PresenceStatus(PresenceStatus::Available);
    if (chosenStatus != PresenceStatus::Available) {
        return chosenStatus;
    }
    // Sessions without a connection count as idle, and an account may have many of them.
    if (isEveryUserSessionIsIdleOrNoConnections(pool->connectedUserSessionsByUserId(userId))) {
        return PresenceStatus::Away;
    }
    const UserIntercomSummary summary = m_server->intercomSummaryManager()->userIntercomSummary(userId);
    if (!summary.roomIdsToReceiveAudioFrom().isEmpty() || !summary.roomIdsToStreamAudioTo().isEmpty()) {
        return PresenceStatus::BusyMeeting;
    }
    return PresenceStatus::Available;
}

bool PresenceStatusManager::isEveryUserSessionIsIdleOrNoConnections(const QList<UserSession*>& connectedSessions) const
{
    for (const UserSession* session : connectedSessions) {
        if (!session->isIdle()) {
            return false;
        }
    }
    return true;
}
