#include "UserSessionSnapshotProperties.h"

#include "ArgMap.h"

namespace {

enum Key : qint16 {
    ClientTypeKey = 1,
    ClientDeviceToken = 2,
    VoIPDeviceToken = 3,
    PushNotificationEncryptionKey = 4,
    IsClientSignedByProductionCertificate = 5,
};

} // namespace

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

QByteArray UserSessionSnapshotProperties::toByteArray() const
{
    ArgMap map;
    map.setInt8(ClientTypeKey, qint8(m_clientType.value()));
    map.setString(ClientDeviceToken, m_clientDeviceToken);
    map.setString(VoIPDeviceToken, m_voIPDeviceToken);
    map.setByteArray(PushNotificationEncryptionKey, m_pushNotificationEncryptionKey);
    map.setBool(IsClientSignedByProductionCertificate, m_isClientSignedByProductionCertificate);
    return map.toByteArray();
}

UserSessionSnapshotProperties UserSessionSnapshotProperties::fromByteArray(const QByteArray& bytes)
{
    UserSessionSnapshotProperties result;
    ArgMap map;
    if (!ArgMap::fromByteArray(bytes, &map)) {
        return result;
    }
    result.m_clientType = ClientType::fromInt(map.getInt8(ClientTypeKey, -1));
    result.m_clientDeviceToken = map.getString(ClientDeviceToken, QString());
    result.m_voIPDeviceToken = map.getString(VoIPDeviceToken, QString());
    result.m_pushNotificationEncryptionKey = map.getByteArray(PushNotificationEncryptionKey, QByteArray());
    result.m_isClientSignedByProductionCertificate = map.getBool(IsClientSignedByProductionCertificate, false);
    return result;
}
