/*
 * Converts user records to bytes and back, one at a time or as a list. The list functions add no
 * format of their own for a user: they pass the single-user functions to the record codec, so a
 * change to the eight items reaches both forms. Reader and writer must agree on item order and
 * integer width.
 */
#include "UserSerializer.h"

#include "RecordCodec.h"

namespace client_server_protocol_impl {

bool UserSerializer::fromByteArray(const QByteArray& bytes, User* user)
{
    return record_codec::readRecord(bytes, user, [](ArgReader& reader) -> std::optional<User> {
        const qint64 userId = reader.readInt64();
        const QString userName = reader.readString();
        const QString passwordHash = reader.readString();
        const qint8 status = reader.readInt8();
        const bool isAdmin = reader.readBool();
        const QByteArray properties = reader.readByteArray();
        const qint64 createdUtcMillis = reader.readInt64();
        const qint64 lastModifiedUtcMillis = reader.readInt64();
        if (reader.hasError()) {
            return std::nullopt;
        }
        return User(userId, userName, passwordHash, UserStatus::fromInt(status), isAdmin,
            UserProperties::fromByteArray(properties), createdUtcMillis, lastModifiedUtcMillis);
    });
}

bool UserSerializer::fromByteArray(const QByteArray& bytes, QList<User>* users)
{
    return record_codec::readRecordList<User>(bytes, users, &fromByteArray);
}

QByteArray UserSerializer::toByteArray(const User& user)
{
    if (user.isNull()) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt64(user.userId());
    list.appendString(user.userName());
    list.appendString(user.passwordHash());
    // The status is narrowed to eight bits to match readInt8 in the reader, so its values must
    // stay within -128 to 127.
    list.appendInt8(qint8(user.status().value()));
    list.appendBool(user.isAdmin());
    list.appendByteArray(user.properties().toByteArray());
    list.appendInt64(user.createdUtcMillis());
    list.appendInt64(user.lastModifiedUtcMillis());
    return list.toByteArray();
}

QByteArray UserSerializer::toByteArray(const QList<User>& users)
{
    return record_codec::writeRecordList<User>(users, &toByteArray);
}

} // namespace client_server_protocol_impl
