#include "DataSyncRequiredEventSender.h"

#include "DataSyncRequiredEvent.h"
#include "GreenTimer.h"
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
    for (const qint64 userId : userIds) {
        m_pendingUserIds.insert(userId);
    }
    if (!m_pendingUserIds.isEmpty()) {
        m_timer->start(kCoalescingDelayMs);
    }
}

void DataSyncRequiredEventSender::onService()
{
    // The users are distinct, so their connections are too: one list, one shared notice.
    TcpConnectionFinder(m_server)
        .byUserIds(m_pendingUserIds.values())
        .sendSharedToClient(OutgoingNetworkMessage::make(client_server_protocol::DataSyncRequiredEvent(false)));
    m_pendingUserIds.clear();
}
