#pragma once

#include <QList>
#include <QObject>
#include <QSet>

class GreenTimer;
class PelgarServer;

// Tells clients that their synchronised data changed. Changes for the same users that follow
// each other closely produce one notice per connection: the notices go out once no change has
// come for the coalescing delay, but no later than the longest wait after the first change not
// yet told, so that a steady stream of changes cannot hold them back for good.
class DataSyncRequiredEventSender : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kCoalescingDelayMs = 100;
    static constexpr qint64 kLongestWaitMs = 1000;

    DataSyncRequiredEventSender(PelgarServer* server, QObject* parent);

    void addUserIds(const QList<qint64>& userIds);

public slots:
    void onService();

private:
    PelgarServer* const m_server;
    QSet<qint64> m_pendingUserIds;
    // The list added last while users are pending; its ids are all in the pending set.
    QList<qint64> m_lastAddedUserIds;
    // On the green timers' clock: when the pending set stopped being empty.
    qint64 m_firstPendingTime = 0;
    GreenTimer* m_timer;
};
