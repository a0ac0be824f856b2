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
#include <QHash>
#include <QMap>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

namespace {

// The changes of one run of refreshes, told to each recipient in one event carrying every change
// it may see. In a mass disconnect or a login wave thousands of users change at once, each before
// the thousands of connections of the same large room: an event per change would cost each of
// those connections a frame per change, on threads that also answer the survivors' pings.
// Without a room that holds everyone each user has an audience of its own, so the work is kept
// linear in the changes and their audiences: nothing is merged into an ordered map piece by piece.
class PresenceAnnouncement {
public:
    explicit PresenceAnnouncement(PelgarServer* server)
        : m_server(server)
    {
    }

    void add(qint64 userId, PresenceStatus status)
    {
        QList<qint64> audience = TcpConnectionFinder::presenceAudienceOf(m_server, userId);
        // User after user has the audience of the one before (a large room's members).
        if (!m_groups.isEmpty() && m_groups.last().audience == audience) {
            m_groups.last().changes.push_back({ userId, status });
            return;
        }
        const size_t hash = qHashRange(audience.cbegin(), audience.cend());
        for (auto it = m_groupsByHash.constFind(hash); it != m_groupsByHash.cend() && it.key() == hash; ++it) {
            Group& group = m_groups[it.value()];
            if (group.audience == audience) {
                group.changes.push_back({ userId, status });
                return;
            }
        }
        m_groupsByHash.insert(hash, m_groups.size());
        m_groups.append(Group { std::move(audience), { { userId, status } } });
    }

    void send() const
    {
        if (m_groups.size() == 1) {
            sendTo(TcpConnectionFinder(m_server).byUserIds(m_groups.first().audience), { 0 });
            return;
        }
        // Only recipients with an open connection are sorted out: in a mass disconnect most of an
        // audience has gone. Each is looked up once, however many groups it hears.
        const TcpConnectionFinder finder(m_server);
        QHash<qint64, qsizetype> recipientIndexes;
        QList<Recipient> recipients;
        for (qsizetype index = 0; index < m_groups.size(); ++index) {
            for (const qint64 userId : m_groups.at(index).audience) {
                auto found = recipientIndexes.constFind(userId);
                if (found == recipientIndexes.cend()) {
                    TcpConnectionList connections = finder.byUserId(userId);
                    const bool isOpen = std::any_of(connections.cbegin(), connections.cend(),
                        [](const TcpConnection* connection) { return !connection->isClosed(); });
                    found = recipientIndexes.insert(userId, isOpen ? recipients.size() : -1);
                    if (isOpen) {
                        recipients.append(Recipient { std::move(connections), {} });
                    }
                }
                if (found.value() >= 0) {
                    recipients[found.value()].groupIndexes.append(index);
                }
            }
        }
        // Recipients who hear the same groups get one event, made once, with all of their changes.
        QHash<QList<qsizetype>, TcpConnectionList> connectionsOfGroups;
        for (const Recipient& recipient : std::as_const(recipients)) {
            connectionsOfGroups[recipient.groupIndexes].append(recipient.connections);
        }
        for (auto it = connectionsOfGroups.cbegin(); it != connectionsOfGroups.cend(); ++it) {
            sendTo(it.value(), it.key());
        }
    }

private:
    struct Change {
        qint64 userId;
        PresenceStatus status;
    };
    struct Group {
        QList<qint64> audience;
        std::vector<Change> changes;
    };
    struct Recipient {
        TcpConnectionList connections;
        QList<qsizetype> groupIndexes;
    };

    // The changes of the groups by user id, each user once (a run refreshes a user once).
    QMap<qint64, PresenceStatus> statusesOf(const QList<qsizetype>& groupIndexes) const
    {
        std::vector<Change> changes;
        for (const qsizetype index : groupIndexes) {
            const std::vector<Change>& ofGroup = m_groups.at(index).changes;
            changes.insert(changes.end(), ofGroup.cbegin(), ofGroup.cend());
        }
        std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.userId < b.userId; });
        std::map<qint64, PresenceStatus> statuses;
        for (const Change& change : changes) {
            statuses.emplace_hint(statuses.end(), change.userId, change.status);
        }
        return QMap<qint64, PresenceStatus>(std::move(statuses));
    }

    void sendTo(const TcpConnectionList& connections, const QList<qsizetype>& groupIndexes) const
    {
        // Nothing is made for recipients whose connections are all gone or going.
        const TcpConnectionFanOut fanOut(connections);
        if (fanOut.isEmpty()) {
            return;
        }
        // Unhurried: in a wave of logins or lost connections each recipient takes the changes of
        // several runs in one write.
        fanOut.send(std::make_shared<const OutgoingNetworkMessage>(
            std::make_shared<const client_server_protocol::PresenceStatusChangedEvent>(statusesOf(groupIndexes)),
            true));
    }

    PelgarServer* const m_server;
    QList<Group> m_groups;
    QMultiHash<size_t, qsizetype> m_groupsByHash;
};

} // namespace

void PresenceStatusManager::refreshPending()
{
    const QList<qint64> userIds = std::exchange(m_pendingRefreshes, {});
    m_pendingRefreshUserIds.clear();
    PresenceAnnouncement announcement(m_server);
    for (const qint64 userId : userIds) {
        if (const std::optional<PresenceStatus> status = refreshedStatus(userId)) {
            announcement.add(userId, *status);
        }
    }
    announcement.send();
}

void PresenceStatusManager::refreshFinalPresenceStatus(qint64 userId)
{
    if (const std::optional<PresenceStatus> status = refreshedStatus(userId)) {
        PresenceAnnouncement announcement(m_server);
        announcement.add(userId, *status);
        announcement.send();
    }
}

std::optional<PresenceStatus> PresenceStatusManager::refreshedStatus(qint64 userId)
{
    const PresenceStatus status = computeFinalPresenceStatus(userId);
    const auto previous = m_finalStatuses.constFind(userId);
    const PresenceStatus previousStatus
        = previous != m_finalStatuses.constEnd() ? previous.value() : PresenceStatus(PresenceStatus::Offline);
    if (status == previousStatus) {
        return std::nullopt;
    }
    m_finalStatuses.insert(userId, status);
    return status;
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
