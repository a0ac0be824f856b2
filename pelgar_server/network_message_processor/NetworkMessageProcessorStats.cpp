/*
 * Collects how long messages of each type took and logs the totals on a repeating timer.
 * onProcessingStarted starts the clock and onProcessingFinished reads it, so the two must be
 * called in turn, for one message at a time. Samples measured elsewhere are added directly, and
 * all of them gather in m_stats until dump writes them out.
 */
#include "NetworkMessageProcessorStats.h"

#include "LogRateLimiter.h"
#include "NetworkMessageType.h"

#include <QDebug>
#include <QStringList>
#include <QTimer>

using client_server_protocol::NetworkMessageType;

namespace network_message_processor_impl {

NetworkMessageProcessorStats::NetworkMessageProcessorStats(QObject* parent)
    : QObject(parent)
    , m_dumpTimer(new QTimer(this))
{
    m_dumpTimer->setInterval(kDumpIntervalMs);
    connect(m_dumpTimer, &QTimer::timeout, this, [this] { dump(); });
    m_dumpTimer->start();
}

void NetworkMessageProcessorStats::onProcessingStarted()
{
    m_clock.start();
}

void NetworkMessageProcessorStats::onProcessingFinished(const NetworkMessageType& type)
{
    addSample(type, m_clock.nsecsElapsed());
}

void NetworkMessageProcessorStats::addSample(const NetworkMessageType& type, qint64 elapsedNanos)
{
    // The limit itself counts as slow. The division drops the remainder, so 51000000 and 51999999
    // nanoseconds are both logged as 51 millis.
    if (elapsedNanos >= kSlowMessageNanos) {
        REDUV_LIMITED_WARNING().noquote() << elapsedNanos / 1000000 << "millis elapsed by" << type.name();
    }
    m_stats.add(type.value(), elapsedNanos);
}

void NetworkMessageProcessorStats::addSamples(const NetworkMessageType& type, qint64 count, qint64 totalNanos)
{
    // The total goes before the count here, the reverse of this method's own parameters. A total
    // over many samples says nothing of a single slow one, so it is not held against the slow
    // limit.
    m_stats.add(type.value(), totalNanos, count);
}

void NetworkMessageProcessorStats::dump()
{
    QStringList entries;
    for (const ExecutionTimeStats::Entry* entry : m_stats.sortedEntries()) {
        // An entry reads name:count:millis, so 12 messages that took 3 millis together end in
        // ":12:3".
        entries.append(NetworkMessageType(qint16(entry->key())).name() + QLatin1Char(':')
            + QString::number(entry->count()) + QLatin1Char(':') + QString::number(entry->totalTimeInMillis()));
    }
    qDebug().noquote() << QStringLiteral("NetworkMessageProcessorStats[") + entries.join(QStringLiteral(", "))
            + QLatin1Char(']');
    // Without this the next line would count the same samples again.
    m_stats.clear();
}

} // namespace network_message_processor_impl
