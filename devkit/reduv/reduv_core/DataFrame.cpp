#include "DataFrame.h"

#include <QDebug>
#include <QtEndian>

#include <limits>
#include <utility>

namespace {

const QByteArray kSignature = QByteArrayLiteral("ROVOVOZ:");

} // namespace

DataFrame::DataFrame(const QByteArray& data)
    : m_isNull(false)
    , m_data(data)
{
}

const QByteArray& DataFrame::signature()
{
    return kSignature;
}

qint32 DataFrame::checksum(const QByteArray& data)
{
    // h = h * 31 + b over signed bytes, wrapping at 32 bits (unsigned arithmetic avoids
    // overflow UB). Lane j sums the bytes at j, j + 8, j + 16, ... weighted by powers of
    // 31^8, independently of the other lanes, so the compiler can run them side by side;
    // weighting lane j by 31^(7 - j) at the end gives the same value as byte by byte.
    constexpr int kLanes = 8;
    constexpr quint32 kLaneStep = [] {
        quint32 power = 1;
        for (int i = 0; i < kLanes; ++i) {
            power *= 31u;
        }
        return power;
    }();
    const char* bytes = data.constData();
    const qsizetype size = data.size();
    const qsizetype blocked = size - size % kLanes;
    quint32 lanes[kLanes] = {};
    for (qsizetype at = 0; at < blocked; at += kLanes) {
        for (int j = 0; j < kLanes; ++j) {
            lanes[j] = lanes[j] * kLaneStep + quint32(qint32(qint8(bytes[at + j])));
        }
    }
    quint32 h = 0;
    for (const quint32 lane : lanes) {
        h = h * 31u + lane;
    }
    for (qsizetype at = blocked; at < size; ++at) {
        h = h * 31u + quint32(qint32(qint8(bytes[at])));
    }
    return qint32(h);
}

QByteArray DataFrame::toByteArray() const
{
    if (m_data.size() > std::numeric_limits<qint32>::max()) {
        qCritical() << "Cannot frame a payload of" << m_data.size() << "bytes";
        return QByteArray();
    }
    QByteArray bytes;
    bytes.reserve(kHeaderSize + m_data.size());
    bytes.append(kSignature);
    const qint32 length = qToLittleEndian(qint32(m_data.size()));
    const qint32 sum = qToLittleEndian(checksum(m_data));
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(&sum), 4);
    bytes.append(m_data);
    return bytes;
}

namespace {

// One critical line, streamed by write(QDebug&), unless the stream's limiter holds it back;
// without a log of the stream every line is written.
void logBadInput(LogRateLimiter* limiter, std::function<void(QDebug&)> write)
{
    if (limiter != nullptr) {
        limiter->passLine(QtCriticalMsg, std::move(write));
        return;
    }
    QDebug line = qCritical();
    write(line);
}

} // namespace

DataFrame DataFrame::readFrom(QByteArray* buffer, qint32 maxDataLength)
{
    return read(buffer, maxDataLength, nullptr);
}

DataFrame DataFrame::readWholeFramesFrom(QByteArray* buffer, qint32 maxDataLength, InputLog* log)
{
    return read(buffer, maxDataLength, log);
}

DataFrame DataFrame::read(QByteArray* buffer, qint32 maxDataLength, InputLog* log)
{
    // A header with an impossible length costs its 8 signature bytes; then search again.
    for (;;) {
        if (buffer->isEmpty()) {
            return DataFrame();
        }
        const qsizetype index = buffer->indexOf(kSignature);
        if (index < 0) {
            // Only a partial signature at the end can still begin a frame; dropping the
            // rest keeps a stream of garbage from growing the buffer and being searched
            // again on every read.
            const qsizetype keep = kSignature.size() - 1;
            if (buffer->size() > keep) {
                buffer->remove(0, buffer->size() - keep);
            }
            return DataFrame();
        }
        if (index > 0) {
            logBadInput(log ? &log->misplacedSignature : nullptr, [index](QDebug& line) {
                line << "Data frame signature " << kSignature << " found at index" << index
                     << " while expected at zero index. All previous data will be ignored.";
            });
            buffer->remove(0, index);
        }
        if (buffer->size() < kHeaderSize) {
            return DataFrame();
        }
        const qint32 dataLength = qFromLittleEndian<qint32>(buffer->constData() + 8);
        const qint32 expected = qFromLittleEndian<qint32>(buffer->constData() + 12);
        if (dataLength < 0 || dataLength > maxDataLength) {
            logBadInput(log ? &log->invalidLength : nullptr,
                [dataLength](QDebug& line) { line << "Invalid dataLength:" << dataLength; });
            // Its bytes may hold anything, a signature too: a reader that drops them as they
            // come never takes them for frames. A negative length has no end to skip to.
            if (log != nullptr && dataLength > maxDataLength) {
                buffer->remove(0, kHeaderSize);
                DataFrame refused;
                refused.m_oversizedDataLength = dataLength;
                return refused;
            }
            buffer->remove(0, kSignature.size());
            continue;
        }
        if (buffer->size() < qsizetype(kHeaderSize) + dataLength) {
            return DataFrame();
        }
        QByteArray payload;
        if (buffer->size() == qsizetype(kHeaderSize) + dataLength) {
            // A buffer that holds just this frame becomes its payload: a large frame is read
            // so, and is not copied. Removing from the front of an unshared QByteArray only
            // moves its begin pointer.
            payload = std::exchange(*buffer, QByteArray());
            payload.remove(0, kHeaderSize);
        } else {
            payload = buffer->mid(kHeaderSize, dataLength);
            buffer->remove(0, kHeaderSize + dataLength);
        }
        const qint32 actual = checksum(payload);
        if (actual != expected) {
            logBadInput(log ? &log->wrongChecksum : nullptr, [actual, expected](QDebug& line) {
                line << "Wrong checksum:" << actual << ", while" << expected << "expected";
            });
            return DataFrame();
        }
        return DataFrame(payload);
    }
}
