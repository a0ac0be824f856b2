/*
 * Converts descriptions of user sessions to bytes and back, singly or as a list. A session is four
 * items in fixed order: the hash of its id, creation time, client address and client type. The
 * list functions delegate to the record codec and give it the single-session functions for the
 * items, so the layout is defined once for reading and once for writing.
 */
#include "UserSessionInfoSerializer.h"

#include "RecordCodec.h"

namespace client_server_protocol_impl {

bool UserSessionInfoSerializer::fromByteArray(const QByteArray& bytes, UserSessionInfo* userSessionInfo)
{
    return record_codec::readRecord(bytes, userSessionInfo, [](ArgReader& reader) -> std::optional<UserSessionInfo> {
        const QByteArray userSessionIdHash = reader.readByteArray();
        const qint64 userSessionCreatedUtcInMillis = reader.readInt64();
        // Read unsigned, as appendUInt32 writes it, so that an address with its top bit set does
        // not turn negative.
        const quint32 clientIpV4Address = reader.readUInt32();
        const qint8 clientType = reader.readInt8();
        if (reader.hasError()) {
            return std::nullopt;
        }
        return UserSessionInfo(
            userSessionIdHash, userSessionCreatedUtcInMillis, clientIpV4Address, ClientType::fromInt(clientType));
    });
}

bool UserSessionInfoSerializer::fromByteArray(const QByteArray& bytes, UserSessionInfoList* userSessionInfos)
{
    return record_codec::readRecordList<UserSessionInfo>(bytes, userSessionInfos, &fromByteArray);
}

QByteArray UserSessionInfoSerializer::toByteArray(const UserSessionInfo& userSessionInfo)
{
    // Tested before any item is added: a null session written as four default items would not be
    // the empty form.
    if (userSessionInfo.isNull()) {
        return QByteArray();
    }
    ArgList list;
    list.appendByteArray(userSessionInfo.userSessionIdHash());
    list.appendInt64(userSessionInfo.userSessionCreatedUtcInMillis());
    list.appendUInt32(userSessionInfo.clientIpV4Address());
    list.appendInt8(qint8(userSessionInfo.clientType().value()));
    return list.toByteArray();
}

QByteArray UserSessionInfoSerializer::toByteArray(const UserSessionInfoList& userSessionInfos)
{
    return record_codec::writeRecordList<UserSessionInfo>(userSessionInfos, &toByteArray);
}

} // namespace client_server_protocol_impl
