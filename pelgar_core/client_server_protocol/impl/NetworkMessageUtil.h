#pragma once

#include "EntityPageList.h"
#include "PresenceStatus.h"
#include "UserToRoomRelation.h"
#include "UsersToRoomsChart.h"

#include <QByteArray>
#include <QList>
#include <QMap>

class ArgList;

namespace client_server_protocol_impl {

// The byte forms of the containers that messages share. Readers return false, logged, and
// leave the target alone when the bytes do not read.
class NetworkMessageUtil {
public:
    NetworkMessageUtil() = delete;

    // Id to bytes (checksums by room id): Int64 key and ByteArray value per entry, ascending;
    // a repeated key keeps its last value.
    static bool fromArgs(const ArgList& args, QMap<qint64, QByteArray>* map);
    static ArgList toArgs(const QMap<qint64, QByteArray>& map);
    static bool fromByteArray(const QByteArray& bytes, QMap<qint64, QByteArray>* map);
    static QByteArray toByteArray(const QMap<qint64, QByteArray>& map);

    // Id to id (last-modified times): raw 16-byte records, key then value, little-endian,
    // ascending. A repeated key keeps the value of its first record.
    static bool fromByteArray(const QByteArray& bytes, QMap<qint64, qint64>* map);
    static QByteArray toByteArray(const QMap<qint64, qint64>& map);

    // User id to presence: raw 9-byte records, the id and one status byte. Never fails:
    // a trailing part record is ignored, a repeated id keeps its last status.
    static bool fromByteArray(const QByteArray& bytes, QMap<qint64, PresenceStatus>* map);
    static QByteArray toByteArray(const QMap<qint64, PresenceStatus>& map);

    static bool fromByteArray(const QByteArray& bytes, EntityPage* page);
    static QByteArray toByteArray(const EntityPage& page);
    static bool fromByteArray(const QByteArray& bytes, EntityPageList* pages);
    static QByteArray toByteArray(const EntityPageList& pages);

    static bool fromByteArray(const QByteArray& bytes, UserToRoomRelation* relation);
    static QByteArray toByteArray(const UserToRoomRelation& relation);
    static bool fromByteArray(const QByteArray& bytes, QList<UserToRoomRelation>* relations);
    static QByteArray toByteArray(const QList<UserToRoomRelation>& relations);

    static bool fromByteArray(const QByteArray& bytes, UsersToRoomsChart* chart);
    static QByteArray toByteArray(const UsersToRoomsChart& chart);
};

} // namespace client_server_protocol_impl
