#pragma once

#include "ClientType.h"

#include <QByteArray>
#include <QString>

// One nudge for one recipient session.
struct NudgePushNotification {
    ClientType clientType = ClientType::Unknown;
    // The nudging user's display name.
    QString title;
    QString body;
    QString deviceToken;
    QByteArray serverId;
    // The nudging user, not the recipient.
    qint64 userId = 0;
    qint64 roomId = 0;
    bool isClientSignedByProductionCertificate = false;
    QByteArray encryptionKey;
};
