#pragma once

#include "ExecutionTimeStats.h"

#include <QElapsedTimer>
#include <QObject>

class QTimer;

namespace client_server_protocol {
class NetworkMessageType;
}

namespace network_message_processor_impl {

// Times the synchronous processing of every message, warns about slow ones and logs the
// totals per type once a minute.
class NetworkMessageProcessorStats : public QObject {
public:
    static constexpr qint64 kSlowMessageNanos = 51000000;
    static constexpr int kDumpIntervalMs = 60000;

    explicit NetworkMessageProcessorStats(QObject* parent);

    void onProcessingStarted();
    void onProcessingFinished(const client_server_protocol::NetworkMessageType& type);
    // One sample of the given duration; what onProcessingFinished records.
    void addSample(const client_server_protocol::NetworkMessageType& type, qint64 elapsedNanos);
    // Samples handled elsewhere (pings answered by the socket workers), as one count and total.
    void addSamples(const client_server_protocol::NetworkMessageType& type, qint64 count, qint64 totalNanos);
    // Logs the totals since the previous dump and starts anew.
    void dump();

private:
    QElapsedTimer m_clock;
    ExecutionTimeStats m_stats;
    QTimer* m_dumpTimer;
};

} // namespace network_message_processor_impl
