/*
 * Carries ping scores by user id, where one user may have several. The field table packs the whole
 * map into one byte array of fixed-size records through the two conversion methods, which must
 * agree on the layout. Printing bypasses that array and lists the scores one by one.
 */
#include "PingScoresResponse.h"

#include "MessageFields.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QtEndian>

namespace client_server_protocol {

namespace ping_scores_response_impl {
// Eight bytes of user id, two of latency and two of jitter, all little-endian. The offsets 8 and
// 10 in both conversions follow from this layout.
constexpr qsizetype kPingScoreRecordSize = 12;
} // namespace ping_scores_response_impl

PingScoresResponse::PingScoresResponse()
    : Response(kType)
{
}

PingScoresResponse::PingScoresResponse(qint32 requestId, const QMultiMap<qint64, PingScore>& pingScores)
    : Response(kType, requestId, ResponseError())
    , m_pingScores(pingScores)
{
}

QByteArray PingScoresResponse::pingScoresToByteArray(const QMultiMap<qint64, PingScore>& pingScores)
{
    using ping_scores_response_impl::kPingScoreRecordSize;
    // Three entries take 36 bytes. They may start uninitialized because the loop writes every one
    // of them.
    QByteArray bytes(pingScores.size() * kPingScoreRecordSize, Qt::Uninitialized);
    char* data = bytes.data();
    for (auto it = pingScores.cbegin(); it != pingScores.cend(); ++it) {
        qToLittleEndian<qint64>(it.key(), data);
        qToLittleEndian<qint16>(it.value().latencyInMillis(), data + 8);
        qToLittleEndian<qint16>(it.value().jitterInMillis(), data + 10);
        data += kPingScoreRecordSize;
    }
    return bytes;
}

QMultiMap<qint64, PingScore> PingScoresResponse::pingScoresFromByteArray(const QByteArray& bytes)
{
    using ping_scores_response_impl::kPingScoreRecordSize;
    // Whole records only; the entries of one user keep the order of their records.
    QMultiMap<qint64, PingScore> pingScores;
    const char* data = bytes.constData();
    // With 30 bytes, records are read at offsets 0 and 12, and the last 6 bytes are dropped
    // without an error.
    for (qsizetype offset = 0; offset + kPingScoreRecordSize <= bytes.size(); offset += kPingScoreRecordSize) {
        const qint64 userId = qFromLittleEndian<qint64>(data + offset);
        const PingScore score(
            qFromLittleEndian<qint16>(data + offset + 8), qFromLittleEndian<qint16>(data + offset + 10));
        // The position after the user's existing entries keeps their order. A plain insert would
        // put each new entry before the older ones and so reverse them on every read.
        pingScores.insert(pingScores.upperBound(userId), userId, score);
    }
    return pingScores;
}

const MessageFields<PingScoresResponse>& PingScoresResponse::fields()
{
    using R = PingScoresResponse;
    using Scores = QMultiMap<qint64, PingScore>;
    // The scores are hidden in the table's own text, since toString() below adds them in readable
    // form.
    static const MessageFields<R> fields(
        {
            { &R::m_pingScores, arg_item::ByteArray, "m_pingScores",
                field::encodeBy([](const Scores& scores) { return pingScoresToByteArray(scores); }),
                field::decodeBy([](const QByteArray& bytes) { return pingScoresFromByteArray(bytes); }),
                field_text::hidden },
        },
        { .hasErrorItem = false });
    return fields;
}

PingScoresResponse PingScoresResponse::fromArgs(const ArgList& args)
{
    return fields().read(args);
}

ArgList PingScoresResponse::toArgs() const
{
    return fields().toArgs(*this);
}

// One pair per entry, named by its user id.
QString PingScoresResponse::toString() const
{
    // A user with two scores appears twice under the same name.
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME(PingScoresResponse), Response::toString());
    for (auto it = m_pingScores.cbegin(); it != m_pingScores.cend(); ++it) {
        builder.add(QString::number(it.key()), it.value().toString());
    }
    return builder.toString();
}

} // namespace client_server_protocol
