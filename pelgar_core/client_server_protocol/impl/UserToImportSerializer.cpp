/*
 * Converts the users of an import request to bytes and back. A single user is seven items, read
 * into a local result that replaces the target only after the error check. The list reader has its
 * own loop over the outer items and calls the single-user reader for each, whereas the list writer
 * uses the shared record codec.
 */
#include "UserToImportSerializer.h"

#include "ArgReader.h"
#include "RecordCodec.h"

namespace client_server_protocol_impl {

bool UserToImportSerializer::fromByteArray(const QByteArray& bytes, UserToImport* userToImport)
{
    // Empty bytes are the null user, which toByteArray writes that way; they are settled here
    // because the reads below would fail for want of items.
    if (bytes.isEmpty()) {
        *userToImport = UserToImport();
        return true;
    }
    ArgReader reader(bytes);
    UserToImport result;
    result.userName = reader.readString();
    result.password = reader.readString();
    const qint8 status = reader.readInt8();
    result.isAdmin = reader.readBool();
    const QByteArray properties = reader.readByteArray();
    result.roomIds = FlatSet<qint64>(reader.readInt64List());
    result.moderatedRoomIds = FlatSet<qint64>(reader.readInt64List());
    if (reader.hasError()) {
        return false;
    }
    // A default UserToImport is null, so the flag must be cleared explicitly or a fully read user
    // would still count as null.
    result.isNull = false;
    result.status = UserStatus::fromInt(status);
    result.properties = UserProperties::fromByteArray(properties);
    *userToImport = result;
    return true;
}

bool UserToImportSerializer::fromByteArray(const QByteArray& bytes, QList<UserToImport>* usersToImport)
{
    ArgReader reader(bytes);
    QList<UserToImport> result;
    // The loop does not ask for reader errors. With a valid user, an integer and another user as
    // items, it returns true with two entries: the first user and a null one.
    while (reader.hasNext()) {
        // An item of another type reads as empty bytes, the null user.
        UserToImport userToImport;
        if (!fromByteArray(reader.readByteArray(), &userToImport)) {
            // Users already read are dropped with the local list, and the caller's list keeps its
            // former content.
            return false;
        }
        result.append(userToImport);
    }
    *usersToImport = result;
    return true;
}

QByteArray UserToImportSerializer::toByteArray(const UserToImport& userToImport)
{
    if (userToImport.isNull) {
        return QByteArray();
    }
    ArgList list;
    list.appendString(userToImport.userName);
    list.appendString(userToImport.password);
    list.appendInt8(qint8(userToImport.status.value()));
    list.appendBool(userToImport.isAdmin);
    list.appendByteArray(userToImport.properties.toByteArray());
    list.appendInt64List(userToImport.roomIds.list());
    list.appendInt64List(userToImport.moderatedRoomIds.list());
    return list.toByteArray();
}

QByteArray UserToImportSerializer::toByteArray(const QList<UserToImport>& usersToImport)
{
    return record_codec::writeRecordList<UserToImport>(usersToImport, &toByteArray);
}

} // namespace client_server_protocol_impl
