#include "UnreadTextMessagesSummary.h"

#include "IdMapItems.h"

#include "ArgList.h"
#include "ArgReader.h"

#include <QDebug>

UnreadTextMessagesSummary::UnreadTextMessagesSummary(
    qint64 userId, const QMap<qint64, FlatSet<qint64>>& unreadTextMessageIdsByRoomId)
    : m_isNull(false)
    , m_userId(userId)
    , m_unreadTextMessageIdsByRoomId(unreadTextMessageIdsByRoomId)
{
}

qint32 UnreadTextMessagesSummary::unreadTextMessagesCount(qint64 roomId) const
{
    return qint32(m_unreadTextMessageIdsByRoomId.value(roomId).size());
}

QByteArray UnreadTextMessagesSummary::toByteArray() const
{
    if (m_isNull) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt64(m_userId);
    appendIdMapItems(&list, m_unreadTextMessageIdsByRoomId);
    return list.toByteArray();
}

UnreadTextMessagesSummary UnreadTextMessagesSummary::fromByteArray(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return UnreadTextMessagesSummary();
    }
    ArgReader reader(bytes);
    const qint64 userId = reader.readInt64();
    const QMap<qint64, FlatSet<qint64>> unreadTextMessageIdsByRoomId = readIdToIdSetItems(&reader);
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        return UnreadTextMessagesSummary();
    }
    return UnreadTextMessagesSummary(userId, unreadTextMessageIdsByRoomId);
}
