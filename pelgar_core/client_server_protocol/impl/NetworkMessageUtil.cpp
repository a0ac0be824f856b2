/*
 * Converts maps, pages, relations and the chart to bytes and back, in two kinds of layout. The
 * id-to-id and presence maps are packed records of fixed size, while the rest are ArgLists whose
 * items are taken by index. Larger forms nest smaller ones: the chart holds two packed maps and a
 * relation list as ByteArray items, and each relation is an ArgList in turn. Readers decode into
 * locals and assign the target last, so a failure part way leaves it as it was.
 */
#include "NetworkMessageUtil.h"

#include "ArgList.h"
#include "RecordCodec.h"
#include "RelationPropertiesBytes.h"

#include <QtEndian>

namespace client_server_protocol_impl {

namespace network_message_util_impl {

// Two Int64 values of 8 bytes each, the key and then the value.
constexpr qsizetype kIdToIdRecordSize = 16;
constexpr qsizetype kPresenceRecordSize = 9;

// A list of ByteArray items by index, each decoded by readOne; either failure is logged as
// "Wrong args:" with the list (after readOne's own line).
template <typename Record>
bool readByteArrayItems(const QByteArray& bytes, QList<Record>* records, bool (*readOne)(const QByteArray&, Record*),
    const std::source_location& where = std::source_location::current())
{
    ArgList args;
    // The location is handed on so that the log line names the caller; a new default would name
    // this helper.
    if (!record_codec::parseArgs(bytes, &args, where)) {
        return false;
    }
    QList<Record> result;
    for (qint64 i = 0; i < args.count(); ++i) {
        QByteArray item;
        Record record;
        // One bad item refuses the whole list: with the second of three unreadable, the first is
        // dropped with result and the third is not tried.
        if (!args.getByteArray(i, &item) || !readOne(item, &record)) {
            record_codec::logWrongArgs(args, where);
            return false;
        }
        result.append(record);
    }
    *records = result;
    return true;
}

// A page and a relation alike: Int64, Int64, ByteArray, taken by index.
bool readTwoIdsAndBytes(const QByteArray& bytes, qint64* first, qint64* second, QByteArray* data,
    const std::source_location& where = std::source_location::current())
{
    ArgList args;
    if (!record_codec::parseArgs(bytes, &args, where)) {
        return false;
    }
    // The outputs may be partly filled when a later item fails, so callers pass locals. Items past
    // index 2 are not looked at.
    if (!args.getInt64(0, first) || !args.getInt64(1, second) || !args.getByteArray(2, data)) {
        record_codec::logWrongArgs(args, where);
        return false;
    }
    return true;
}

// Writes the three items in the order that readTwoIdsAndBytes takes them; the two must change
// together.
QByteArray twoIdsAndBytes(qint64 first, qint64 second, const QByteArray& data)
{
    ArgList args;
    args.appendInt64(first);
    args.appendInt64(second);
    args.appendByteArray(data);
    return args.toByteArray();
}

} // namespace network_message_util_impl

namespace util_impl = network_message_util_impl;

bool NetworkMessageUtil::fromArgs(const ArgList& args, QMap<qint64, QByteArray>* map)
{
    QMap<qint64, QByteArray> result;
    for (qint64 i = 0; i < args.count(); i += 2) {
        qint64 key = 0;
        QByteArray value;
        if (!args.getInt64(i, &key) || !args.getByteArray(i + 1, &value)) {
            record_codec::logWrongArgs(args);
            return false;
        }
        result.insert(key, value);
    }
    *map = result;
    return true;
}

ArgList NetworkMessageUtil::toArgs(const QMap<qint64, QByteArray>& map)
{
    ArgList args;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        args.appendInt64(it.key());
        args.appendByteArray(it.value());
    }
    return args;
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, QMap<qint64, QByteArray>* map)
{
    ArgList args;
    if (!record_codec::parseArgs(bytes, &args)) {
        return false;
    }
    // An odd count would leave the last key without a value: of three items, index 2 would have no
    // partner at index 3.
    if (args.count() % 2 != 0) {
        record_codec::logWrongArgs(args);
        return false;
    }
    return fromArgs(args, map);
}

QByteArray NetworkMessageUtil::toByteArray(const QMap<qint64, QByteArray>& map)
{
    return toArgs(map).toByteArray();
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, QMap<qint64, qint64>* map)
{
    // Only whole records are taken: 40 bytes leave a remainder of 8 and are refused, while empty
    // bytes pass and give an empty map.
    if (bytes.size() % util_impl::kIdToIdRecordSize != 0) {
        record_codec::critical() << "Invalid byteArray.length():" << bytes.size();
        return false;
    }
    // Backwards, so that records in ascending key order each go in front of the one before,
    // which the hint finds without a search; the first record of a repeated key wins.
    QMap<qint64, qint64> result;
    QMap<qint64, qint64>::const_iterator previous = result.cend();
    qint64 previousKey = 0;
    const char* data = bytes.constData();
    // The offset is signed and ends the loop by going below zero: 48 bytes are read at 32, 16 and
    // 0, and empty bytes start at -16.
    for (qsizetype offset = bytes.size() - util_impl::kIdToIdRecordSize; offset >= 0;
         offset -= util_impl::kIdToIdRecordSize) {
        const qint64 key = qFromLittleEndian<qint64>(data + offset);
        const qint64 value = qFromLittleEndian<qint64>(data + offset + 8);
        // Keys 5, 9, 12 are inserted as 12, then 9 before 12, then 5 before 9. A key equal to or
        // larger than the last one takes the plain insert, so unordered bytes still give a correct
        // map, and a repeated key is overwritten by its earlier record.
        const bool goesInFront = previous != result.cend() && key < previousKey;
        previous = goesInFront ? result.insert(previous, key, value) : result.insert(key, value);
        previousKey = key;
    }
    *map = result;
    return true;
}

QByteArray NetworkMessageUtil::toByteArray(const QMap<qint64, qint64>& map)
{
    // The size is exact, so the loop below fills each byte that was left uninitialised: three
    // entries take 48 bytes.
    QByteArray bytes(map.size() * util_impl::kIdToIdRecordSize, Qt::Uninitialized);
    char* data = bytes.data();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        qToLittleEndian<qint64>(it.key(), data);
        qToLittleEndian<qint64>(it.value(), data + 8);
        data += util_impl::kIdToIdRecordSize;
    }
    return bytes;
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, QMap<qint64, PresenceStatus>* map)
{
    QMap<qint64, PresenceStatus> result;
    const char* data = bytes.constData();
    // Stops when less than a whole record is left: of 20 bytes, the records at 0 and 9 are read
    // and the last two bytes are skipped.
    for (qsizetype offset = 0; offset + util_impl::kPresenceRecordSize <= bytes.size();
         offset += util_impl::kPresenceRecordSize) {
        const qint64 userId = qFromLittleEndian<qint64>(data + offset);
        // Plain char may be signed; without the quint8 cast a byte of 0xFF could reach fromInt as
        // -1 and not 255.
        result.insert(userId, PresenceStatus::fromInt(quint8(data[offset + 8])));
    }
    *map = result;
    return true;
}

QByteArray NetworkMessageUtil::toByteArray(const QMap<qint64, PresenceStatus>& map)
{
    QByteArray bytes(map.size() * util_impl::kPresenceRecordSize, Qt::Uninitialized);
    char* data = bytes.data();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        qToLittleEndian<qint64>(it.key(), data);
        // Only the low byte of the status number is kept, so its values must fit 0 to 255 to read
        // back the same.
        data[8] = char(it.value().value());
        data += util_impl::kPresenceRecordSize;
    }
    return bytes;
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, EntityPage* page)
{
    qint64 firstEntityId = 0;
    qint64 lastEntityId = 0;
    QByteArray checksum;
    if (!util_impl::readTwoIdsAndBytes(bytes, &firstEntityId, &lastEntityId, &checksum)) {
        return false;
    }
    *page = EntityPage(firstEntityId, lastEntityId, checksum);
    return true;
}

QByteArray NetworkMessageUtil::toByteArray(const EntityPage& page)
{
    return util_impl::twoIdsAndBytes(page.firstEntityId(), page.lastEntityId(), page.checksum());
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, EntityPageList* pages)
{
    return util_impl::readByteArrayItems<EntityPage>(bytes, pages, &fromByteArray);
}

QByteArray NetworkMessageUtil::toByteArray(const EntityPageList& pages)
{
    return record_codec::writeRecordList<EntityPage>(pages, &toByteArray);
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, UserToRoomRelation* relation)
{
    qint64 userId = 0;
    qint64 roomId = 0;
    QByteArray properties;
    if (!util_impl::readTwoIdsAndBytes(bytes, &userId, &roomId, &properties)) {
        return false;
    }
    *relation = UserToRoomRelation(userId, roomId, UserToRoomRelationProperties::fromByteArray(properties));
    return true;
}

QByteArray NetworkMessageUtil::toByteArray(const UserToRoomRelation& relation)
{
    return util_impl::twoIdsAndBytes(relation.userId(), relation.roomId(), relation.properties().toByteArray());
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, QList<UserToRoomRelation>* relations)
{
    return util_impl::readByteArrayItems<UserToRoomRelation>(bytes, relations, &fromByteArray);
}

QByteArray NetworkMessageUtil::toByteArray(const QList<UserToRoomRelation>& relations)
{
    // One helper serves the whole list. The bytes it gives must stay in the form that
    // UserToRoomRelationProperties::fromByteArray reads, as the single-relation reader decodes
    // these items too.
    RelationPropertiesBytes properties;
    ArgList list;
    for (const UserToRoomRelation& relation : relations) {
        list.appendByteArray(
            util_impl::twoIdsAndBytes(relation.userId(), relation.roomId(), properties.of(relation.properties())));
    }
    return list.toByteArray();
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, UsersToRoomsChart* chart)
{
    ArgList args;
    if (!record_codec::parseArgs(bytes, &args)) {
        return false;
    }
    qint64 targetUserId = 0;
    QByteArray userIdToLastModifiedBytes;
    QByteArray roomIdToLastModifiedBytes;
    QByteArray relationBytes;
    if (!args.getInt64(0, &targetUserId) || !args.getByteArray(1, &userIdToLastModifiedBytes)
        || !args.getByteArray(2, &roomIdToLastModifiedBytes) || !args.getByteArray(3, &relationBytes)) {
        record_codec::logWrongArgs(args);
        return false;
    }
    QMap<qint64, qint64> userIdToLastModifiedPairs;
    QMap<qint64, qint64> roomIdToLastModifiedPairs;
    QList<UserToRoomRelation> relations;
    if (!fromByteArray(userIdToLastModifiedBytes, &userIdToLastModifiedPairs)
        || !fromByteArray(roomIdToLastModifiedBytes, &roomIdToLastModifiedPairs)
        || !fromByteArray(relationBytes, &relations)) {
        // The failed part has logged its own line already; this one adds the outer list it came
        // from.
        record_codec::logWrongArgs(args);
        return false;
    }
    *chart = UsersToRoomsChart(
        targetUserId, userIdToLastModifiedPairs, roomIdToLastModifiedPairs, UserToRoomRelationSet(relations));
    return true;
}

QByteArray NetworkMessageUtil::toByteArray(const UsersToRoomsChart& chart)
{
    // Items 0 to 3 go in as the reader takes them; the parts keep their own layouts inside.
    ArgList args;
    args.appendInt64(chart.targetUserId());
    args.appendByteArray(toByteArray(chart.userIdToLastModifiedPairs()));
    args.appendByteArray(toByteArray(chart.roomIdToLastModifiedPairs()));
    args.appendByteArray(toByteArray(chart.userToRoomRelations().list()));
    return args.toByteArray();
}

} // namespace client_server_protocol_impl
