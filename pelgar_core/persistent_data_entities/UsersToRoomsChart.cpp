/*
 * Computes the checksum by which a client's chart is compared with the server's. The input has two
 * parts: a short head with the null flag and the target user, and a body with the users, rooms and
 * relations. The body does not depend on the target user, so one body can serve the charts of many
 * users, each hashed with its own head. Any change to the order or width of the written values
 * changes the checksum.
 */
#include "UsersToRoomsChart.h"

#include "ByteArrayWriter.h"
#include "RelationPropertiesBytes.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QCryptographicHash>

UsersToRoomsChart::UsersToRoomsChart(qint64 targetUserId, const QMap<qint64, qint64>& userIdToLastModifiedPairs,
    const QMap<qint64, qint64>& roomIdToLastModifiedPairs, const UserToRoomRelationSet& userToRoomRelations)
    : m_isNull(false)
    , m_targetUserId(targetUserId)
    , m_userIdToLastModifiedPairs(userIdToLastModifiedPairs)
    , m_roomIdToLastModifiedPairs(roomIdToLastModifiedPairs)
    , m_userToRoomRelations(userToRoomRelations)
{
}

QByteArray UsersToRoomsChart::checksum() const
{
    return checksumWithBody(checksumBody());
}

QByteArray UsersToRoomsChart::checksumBody() const
{
    QByteArray bytes;
    // Users go first, then rooms. QMap iterates in ascending key order, so the bytes depend on the
    // contents and not on the order of insertion.
    for (const QMap<qint64, qint64>* map : { &m_userIdToLastModifiedPairs, &m_roomIdToLastModifiedPairs }) {
        for (auto it = map->constBegin(); it != map->constEnd(); ++it) {
            ByteArrayWriter::appendInt64(&bytes, it.key());
            ByteArrayWriter::appendInt64(&bytes, it.value());
        }
    }
    RelationPropertiesBytes properties;
    // The set's order by user id and then room id fixes the sequence here in the same way.
    for (const UserToRoomRelation& relation : m_userToRoomRelations) {
        ByteArrayWriter::appendInt64(&bytes, relation.userId());
        ByteArrayWriter::appendInt64(&bytes, relation.roomId());
        ByteArrayWriter::appendBytes(&bytes, properties.of(relation.properties()));
    }
    return bytes;
}

// The body must come from checksumBody() of a chart with the same users, rooms and relations; it
// is hashed as given, without a comparison with this chart's members.
QByteArray UsersToRoomsChart::checksumWithBody(const QByteArray& body) const
{
    QByteArray head;
    ByteArrayWriter::appendInt8(&head, m_isNull ? 1 : 0);
    ByteArrayWriter::appendInt64(&head, m_targetUserId);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Feeding the head and then the body gives the same digest as hashing them joined, without
    // copying a large body into a new array.
    hash.addData(head);
    hash.addData(body);
    return hash.result();
}

QString UsersToRoomsChart::toString() const
{
    // The maps and the relations appear by size only, which keeps the text short for a large
    // chart.
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UsersToRoomsChart))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_targetUserId"), QString::number(m_targetUserId))
        .add(QStringLiteral("m_userIdToLastModifiedPairs.size()"), QString::number(m_userIdToLastModifiedPairs.size()))
        .add(QStringLiteral("m_roomIdToLastModifiedPairs.size()"), QString::number(m_roomIdToLastModifiedPairs.size()))
        .add(QStringLiteral("m_userToRoomRelations.size()"), QString::number(m_userToRoomRelations.size()))
        .toString();
}
