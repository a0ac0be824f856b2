#pragma once

#include "LogRateLimiter.h"

#include <QByteArray>

// One framed payload of a byte stream: "ROVOVOZ:", length, checksum, payload.
class DataFrame {
public:
    static constexpr qint32 kHeaderSize = 16;

    // The lines about bad input of one stream, each kind at most once a second: a peer can
    // provoke them with every few bytes it sends.
    struct InputLog {
        LogRateLimiter misplacedSignature;
        LogRateLimiter invalidLength;
        LogRateLimiter wrongChecksum;
    };

    DataFrame() = default;
    explicit DataFrame(const QByteArray& data);

    bool isNull() const { return m_isNull; }
    QByteArray data() const { return m_data; }
    QByteArray toByteArray() const;
    // For a null frame of readWholeFramesFrom: the length that a header over the maximum
    // declared; -1 otherwise.
    qint32 oversizedDataLength() const { return m_oversizedDataLength; }

    // Takes the next valid frame from the front of the buffer, discarding garbage and
    // bad frames; a null frame when none is complete yet.
    static DataFrame readFrom(QByteArray* buffer, qint32 maxDataLength);
    // The same for a stream that refuses a frame over the maximum as a whole: its header is
    // taken off the buffer and the null frame tells its length, whose bytes the caller drops
    // as they come instead of searching them for frames. Logs through the stream's own log.
    static DataFrame readWholeFramesFrom(QByteArray* buffer, qint32 maxDataLength, InputLog* log);

    static const QByteArray& signature();
    static qint32 checksum(const QByteArray& data);

private:
    static DataFrame read(QByteArray* buffer, qint32 maxDataLength, InputLog* log);

    bool m_isNull = true;
    qint32 m_oversizedDataLength = -1;
    QByteArray m_data;
};
