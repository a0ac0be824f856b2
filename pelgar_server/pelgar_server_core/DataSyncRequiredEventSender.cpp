#include "DataSyncRequiredEventSender.h"

#include "DataSyncRequiredEvent.h"
#include "GreenTimer.h"
#include "GreenTimerContext.h"
#include "OutgoingNetworkMessage.h"
#include "TcpConnectionFinder.h"

DataSyncRequiredEventSender::DataSyncRequiredEventSender(PelgarServer* server, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_timer(new GreenTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &GreenTimer::timeout, this, &DataSyncRequiredEventSender::onService);
}

void DataSyncRequiredEventSender::addUserIds(const QList<qint64>& userIds)
{
    const bool wasIdle = m_pendingUserIds.isEmpty();
    // The events of one bulk change (each membership of a deleted room) carry the same list,
    // and a wave of members leaving one room lists the same roommates again and again: added
    // once, not once per event. Comparing is far cheaper than a set's insertions.
    if (wasIdle || (!userIds.isSharedWith(m_lastAddedUserIds) && userIds != m_lastAddedUserIds)) {
        for (const qint64 userId : userIds) {
            m_pendingUserIds.insert(userId);
        }
        m_lastAddedUserIds = userIds;
    }
    if (m_pendingUserIds.isEmpty()) {
        return;
    }
    const qint64 now = GreenTimerContext::now();
    if (wasIdle) {
        m_firstPendingTime = now;
    }
    m_timer->start(qBound(qint64(0), m_firstPendingTime + kLongestWaitMs - now, kCoalescingDelayMs));
}

void DataSyncRequiredEventSender::onService()
{
    // The users are distinct, so their connections are too: one list, one shared notice.
    TcpConnectionFinder(m_server)
        .byUserIds(m_pendingUserIds.values())
        .sendSharedToClient(OutgoingNetworkMessage::make(client_server_protocol::DataSyncRequiredEvent(false)));
    m_pendingUserIds.clear();
    m_lastAddedUserIds.clear();
}
