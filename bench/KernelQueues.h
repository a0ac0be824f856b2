#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtGlobal>

#include <algorithm>

namespace kernel_queues {

struct Figures {
    // Bytes the kernel holds unacknowledged for the server's connections, in all and the most for one.
    qint64 total = 0;
    qint64 largest = 0;
};

// Read from the tx_queue column of /proc/net/tcp, for the sockets on the server's port.
inline Figures ofServerPort(quint16 serverPort)
{
    Figures figures;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return figures;
    }
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && quint16(fields.at(1).split(':').value(1).toUInt(nullptr, 16)) == serverPort) {
            const qint64 queued = qint64(fields.at(4).split(':').value(0).toULongLong(nullptr, 16));
            figures.total += queued;
            figures.largest = std::max(figures.largest, queued);
        }
    }
    return figures;
}

} // namespace kernel_queues
