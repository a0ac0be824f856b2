#pragma once

#include "ClientType.h"

#include <QByteArray>
#include <QString>

// One new text message for one recipient session.
struct TextMessagePushNotification {
    ClientType clientType = ClientType::Unknown;
    // The author's display name.
    QString title;
    // Plain text, already shortened by the caller.
    QString body;
    QString deviceToken;
    qint32 badge = 0;
    QByteArray serverId;
    // The recipient.
    qint64 userId = 0;
    qint64 roomId = 0;
    qint64 textMessageId = 0;
    // Selects Apple's production or development service.
    bool isClientSignedByProductionCertificate = false;
    // The key the client application registered for its session; empty for none.
    QByteArray encryptionKey;
};
