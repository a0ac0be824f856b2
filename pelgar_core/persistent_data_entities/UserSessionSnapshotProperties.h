#pragma once

#include "ClientType.h"

#include <QByteArray>
#include <QString>

template <typename R> class FieldTable;

// What a session needs to be restored after a restart: the client and its push details.
class UserSessionSnapshotProperties {
public:
    UserSessionSnapshotProperties() = default;
    UserSessionSnapshotProperties(const ClientType& clientType, const QString& clientDeviceToken,
        const QString& voIPDeviceToken, const QByteArray& pushNotificationEncryptionKey,
        bool isClientSignedByProductionCertificate);

    ClientType clientType() const { return m_clientType; }
    QString clientDeviceToken() const { return m_clientDeviceToken; }
    QString voIPDeviceToken() const { return m_voIPDeviceToken; }
    QByteArray pushNotificationEncryptionKey() const { return m_pushNotificationEncryptionKey; }
    bool isClientSignedByProductionCertificate() const { return m_isClientSignedByProductionCertificate; }

    QByteArray toByteArray() const;
    // The defaults, silently, when the bytes are no ArgMap; a missing client type is read
    // as -1 and so logged.
    static UserSessionSnapshotProperties fromByteArray(const QByteArray& bytes);

private:
    static const FieldTable<UserSessionSnapshotProperties>& fields();

    ClientType m_clientType = ClientType::Unknown;
    QString m_clientDeviceToken;
    QString m_voIPDeviceToken;
    QByteArray m_pushNotificationEncryptionKey;
    bool m_isClientSignedByProductionCertificate = false;
};
