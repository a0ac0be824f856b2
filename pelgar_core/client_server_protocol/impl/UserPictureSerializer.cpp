/*
 * Converts a user picture to bytes and back as five items matched by position. The null picture is
 * written as empty bytes before a list is built, and reading hands the item order to readRecord as
 * a lambda, which yields a picture only once all five reads have succeeded.
 */
#include "UserPictureSerializer.h"

#include "RecordCodec.h"

namespace client_server_protocol_impl {

bool UserPictureSerializer::fromByteArray(const QByteArray& bytes, UserPicture* userPicture)
{
    return record_codec::readRecord(bytes, userPicture, [](ArgReader& reader) -> std::optional<UserPicture> {
        const qint64 userId = reader.readInt64();
        const QByteArray imageData = reader.readByteArray();
        // The result is dropped, but the call must stay: it moves the reader past the third item,
        // so that the next read meets the creation time.
        reader.readByteArray(); // the properties, which have no fields
        const qint64 createdUtcMillis = reader.readInt64();
        const qint64 lastModifiedUtcMillis = reader.readInt64();
        if (reader.hasError()) {
            return std::nullopt;
        }
        return UserPicture(userId, imageData, UserPictureProperties(), createdUtcMillis, lastModifiedUtcMillis);
    });
}

QByteArray UserPictureSerializer::toByteArray(const UserPicture& userPicture)
{
    if (userPicture.isNull()) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt64(userPicture.userId());
    list.appendByteArray(userPicture.imageData());
    list.appendByteArray(userPicture.properties().toByteArray());
    list.appendInt64(userPicture.createdUtcMillis());
    list.appendInt64(userPicture.lastModifiedUtcMillis());
    return list.toByteArray();
}

} // namespace client_server_protocol_impl
