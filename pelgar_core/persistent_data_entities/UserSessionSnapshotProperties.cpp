/*
 * Turns a session's client and push details into bytes and back. Both directions go through one
 * static table, which pairs each member with a numeric key and an item type, so a member added to
 * the class is not stored until it has a row there as well.
 */
#include "UserSessionSnapshotProperties.h"

#include "FieldTable.h"

UserSessionSnapshotProperties::UserSessionSnapshotProperties(const ClientType& clientType,
    const QString& clientDeviceToken, const QString& voIPDeviceToken, const QByteArray& pushNotificationEncryptionKey,
    bool isClientSignedByProductionCertificate)
    : m_clientType(clientType)
    , m_clientDeviceToken(clientDeviceToken)
    , m_voIPDeviceToken(voIPDeviceToken)
    , m_pushNotificationEncryptionKey(pushNotificationEncryptionKey)
    , m_isClientSignedByProductionCertificate(isClientSignedByProductionCertificate)
{
}

const FieldTable<UserSessionSnapshotProperties>& UserSessionSnapshotProperties::fields()
{
    using R = UserSessionSnapshotProperties;
    // The keys 1 to 5 are part of the stored form: bytes written before a restart are read by them
    // after it, so a key stays with its member and type. The encryption key's row puts its size
    // into texts instead of its bytes.
    static const FieldTable<R> table("UserSessionSnapshotProperties",
        {
            { 1, &R::m_clientType, arg_item::Int8, "m_clientType.name()", field::missingAs(-1) },
            { 2, &R::m_clientDeviceToken, arg_item::String, "m_clientDeviceToken" },
            { 3, &R::m_voIPDeviceToken, arg_item::String, "m_voIPDeviceToken" },
            { 4, &R::m_pushNotificationEncryptionKey, arg_item::ByteArray, "m_pushNotificationEncryptionKey.size()",
                field_text::size },
            { 5, &R::m_isClientSignedByProductionCertificate, arg_item::Bool,
                "m_isClientSignedByProductionCertificate" },
        });
    return table;
}

QByteArray UserSessionSnapshotProperties::toByteArray() const
{
    return fields().toByteArray(*this);
}

UserSessionSnapshotProperties UserSessionSnapshotProperties::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}
