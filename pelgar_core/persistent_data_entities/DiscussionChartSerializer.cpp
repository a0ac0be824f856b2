/*
 * Converts a DiscussionChart to bytes and back, with each map packed into its own nested ArgList.
 * Writing appends room id, top-level ids, discussions and creation times; reading takes them in
 * that same order. A failure in the outer list or in either map gives the null chart, so a partly
 * read chart is never returned.
 */
#include "DiscussionChartSerializer.h"

#include "IdMapItems.h"

#include "ArgList.h"
#include "ArgReader.h"

#include <QDebug>

namespace {

// Logs the nested reader's failure; the map is replaced only on success.
template <typename Map> bool takeIfRead(ArgReader* reader, const Map& read, Map* map)
{
    // The map was read while the call's arguments were evaluated, so the reader's error state
    // already covers that read.
    if (reader->hasError()) {
        qCritical() << reader->errorText();
        return false;
    }
    *map = read;
    return true;
}

} // namespace

QByteArray DiscussionChartSerializer::toByteArray(const DiscussionChart& chart)
{
    // A null chart has no room to write; empty bytes stand for it, and fromByteArray turns them
    // back into a null chart.
    if (chart.isNull()) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt64(chart.roomId());
    list.appendInt64List(chart.topLevelTextMessageIds().list());
    list.appendByteArray(toByteArray(chart.discussions()));
    list.appendByteArray(toByteArray(chart.createdUtcMillisByTextMessageId()));
    return list.toByteArray();
}

DiscussionChart DiscussionChartSerializer::fromByteArray(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return DiscussionChart();
    }
    ArgReader reader(bytes);
    // These reads must stay in the order of the appends in toByteArray; separate statements fix
    // that order.
    const qint64 roomId = reader.readInt64();
    const FlatSet<qint64> topLevelTextMessageIds(reader.readInt64List());
    const QByteArray discussionsBytes = reader.readByteArray();
    const QByteArray createdBytes = reader.readByteArray();
    QMap<qint64, FlatSet<qint64>> discussions;
    QMap<qint64, qint64> createdUtcMillisByTextMessageId;
    // Both maps are filled into locals, so if the second fails the first is simply dropped. The
    // helper has already logged the cause, hence no message here.
    if (!fromByteArray(discussionsBytes, &discussions)
        || !fromByteArray(createdBytes, &createdUtcMillisByTextMessageId)) {
        return DiscussionChart();
    }
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        return DiscussionChart();
    }
    return DiscussionChart(roomId, topLevelTextMessageIds, discussions, createdUtcMillisByTextMessageId);
}

QByteArray DiscussionChartSerializer::toByteArray(const QMap<qint64, FlatSet<qint64>>& discussions)
{
    ArgList list;
    appendIdMapItems(&list, discussions);
    return list.toByteArray();
}

QByteArray DiscussionChartSerializer::toByteArray(const QMap<qint64, qint64>& createdUtcMillisByTextMessageId)
{
    ArgList list;
    appendIdMapItems(&list, createdUtcMillisByTextMessageId);
    return list.toByteArray();
}

bool DiscussionChartSerializer::fromByteArray(const QByteArray& bytes, QMap<qint64, FlatSet<qint64>>* discussions)
{
    ArgReader reader(bytes);
    return takeIfRead(&reader, readIdToIdSetItems(&reader), discussions);
}

bool DiscussionChartSerializer::fromByteArray(
    const QByteArray& bytes, QMap<qint64, qint64>* createdUtcMillisByTextMessageId)
{
    ArgReader reader(bytes);
    return takeIfRead(&reader, readIdToInt64Items(&reader), createdUtcMillisByTextMessageId);
}
