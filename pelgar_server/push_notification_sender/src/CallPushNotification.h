#pragma once

#include "ClientType.h"

#include <QByteArray>
#include <QString>

// One incoming call for one session of the callee.
struct CallPushNotification {
    ClientType clientType = ClientType::Unknown;
    // 16 bytes in RFC 4122 byte order.
    QByteArray callId;
    QByteArray serverId;
    // The session's push token for calls.
    QString deviceToken;
    // Empty when the caller is unknown.
    QString callerUserName;
    qint64 callerUserId = 0;
    qint64 calleeUserId = 0;
    qint64 roomId = 0;
    bool isClientSignedByProductionCertificate = false;
    QByteArray encryptionKey;
};
