#pragma once

#include "RoomSet.h"

#include <QByteArray>

namespace client_server_protocol_impl {

// The byte form of room records: six items per room (empty for the null room), a set as an
// ArgList of ByteArray items.
class RoomSerializer {
public:
    RoomSerializer() = delete;

    // False, logged, with the target left alone when the bytes do not read.
    static bool fromByteArray(const QByteArray& bytes, Room* room);
    static bool fromByteArray(const QByteArray& bytes, RoomSet* rooms);

    static QByteArray toByteArray(const Room& room);
    static QByteArray toByteArray(const RoomSet& rooms);
};

} // namespace client_server_protocol_impl
