#pragma once

#include "PingScore.h"
#include "Response.h"

#include <QByteArray>
#include <QMultiMap>

namespace client_server_protocol {

// Latency and jitter of users' sessions, one entry per session, by user id. Travels without
// its error item, the scores packed into one byte array.
class PingScoresResponse : public Response {
    PELGAR_NETWORK_MESSAGE(PingScoresResponse)

    PingScoresResponse();
    PingScoresResponse(qint32 requestId, const QMultiMap<qint64, PingScore>& pingScores);

    const QMultiMap<qint64, PingScore>& pingScores() const { return m_pingScores; }

private:
    // 12-byte records, little-endian: user id, latency, jitter.
    static QByteArray pingScoresToByteArray(const QMultiMap<qint64, PingScore>& pingScores);
    static QMultiMap<qint64, PingScore> pingScoresFromByteArray(const QByteArray& bytes);

    QMultiMap<qint64, PingScore> m_pingScores;
};

} // namespace client_server_protocol
