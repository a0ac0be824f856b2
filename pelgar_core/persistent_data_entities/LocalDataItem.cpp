/*
 * Packs typed content into an item's byte array and unpacks it again. Each setter writes the data
 * type together with the bytes, and the matching reader checks that type before it parses, so
 * bytes of one kind are not read as another. The order of the appended items is the stored format:
 * setter and reader must change together.
 */
#include "LocalDataItem.h"

#include "ArgList.h"
#include "LogRateLimiter.h"
#include "StringUtil.h"
#include "TimeRange.h"
#include "ToStringBuilder.h"

#include <QDebug>

// Marks the item as not null whatever the arguments; the bytes are not parsed until a reader asks
// for them.
LocalDataItem::LocalDataItem(qint64 localDataItemId, const LocalDataItemDataType& dataType, const QByteArray& data)
    : m_isNull(false)
    , m_localDataItemId(localDataItemId)
    , m_dataType(dataType)
    , m_data(data)
{
}

void LocalDataItem::setDataAsTextMessagesReadTimestamps(const QMap<qint64, qint64>& readTimestamps)
{
    ArgList args;
    // QMap returns keys() and values() in the same key order, so equal positions in the two lists
    // form a pair.
    args.appendInt64List(readTimestamps.keys());
    args.appendInt64List(readTimestamps.values());
    m_dataType = LocalDataItemDataType::TextMessagesReadTimestamps;
    m_data = args.toByteArray();
}

QMap<qint64, qint64> LocalDataItem::dataAsTextMessagesReadTimestamps() const
{
    QMap<qint64, qint64> result;
    if (m_dataType != LocalDataItemDataType::TextMessagesReadTimestamps) {
        REDUV_LIMITED_CRITICAL() << "Wrong data type:" << m_dataType.name();
        return result;
    }
    ArgList args;
    QList<qint64> textMessageIds;
    QList<qint64> readTimestamps;
    // Lists of unequal length are rejected as a whole, since their positions would no longer pair
    // up.
    if (!ArgList::fromByteArray(m_data, &args) || !args.getInt64List(0, &textMessageIds)
        || !args.getInt64List(1, &readTimestamps) || textMessageIds.size() != readTimestamps.size()) {
        REDUV_LIMITED_CRITICAL() << "Wrong args:" << args.toLogString();
        return result;
    }
    // Back to front, each at the front: constant time per pair for ascending ids, and the
    // first of repeated ids is written last and so wins.
    for (qsizetype i = textMessageIds.size() - 1; i >= 0; --i) {
        // For ids [3, 3] with times [10, 20], 20 goes in first and 10 then replaces it.
        result.insert(result.constBegin(), textMessageIds.at(i), readTimestamps.at(i));
    }
    return result;
}

void LocalDataItem::setDataAsPendingChatHistoryClearing(qint64 roomId, const TimeRange& period)
{
    ArgList args;
    args.appendInt64(roomId);
    args.appendInt64(period.start());
    args.appendInt64(period.end());
    m_dataType = LocalDataItemDataType::PendingChatHistoryClearing;
    m_data = args.toByteArray();
}

bool LocalDataItem::dataAsPendingChatHistoryClearing(qint64* roomId, TimeRange* period) const
{
    if (m_dataType != LocalDataItemDataType::PendingChatHistoryClearing) {
        REDUV_LIMITED_CRITICAL() << "Wrong data type:" << m_dataType.name();
        return false;
    }
    ArgList args;
    qint64 start = 0;
    qint64 end = 0;
    // The count is checked before any item is read. The room goes straight to the caller's
    // variable, which may therefore change even if the start or end then fails; use it only when
    // the result is true.
    if (!ArgList::fromByteArray(m_data, &args) || args.count() != 3 || !args.getInt64(0, roomId)
        || !args.getInt64(1, &start) || !args.getInt64(2, &end)) {
        REDUV_LIMITED_CRITICAL() << "Wrong args:" << args.toLogString();
        return false;
    }
    *period = TimeRange(start, end);
    return true;
}

QString LocalDataItem::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME(LocalDataItem));
    builder.add(QStringLiteral("m_dataType.name()"), m_dataType.name());
    if (m_dataType == LocalDataItemDataType::TextMessagesReadTimestamps) {
        // Parses the bytes anew on each call, so printing an item with unreadable bytes also logs
        // a critical line.
        const QMap<qint64, qint64> readTimestamps = dataAsTextMessagesReadTimestamps();
        builder.add(QStringLiteral("textMessageIds"), readTimestamps.keys());
        builder.add(QStringLiteral("readTimestamps"), readTimestamps.values());
    }
    return builder.toString();
}
