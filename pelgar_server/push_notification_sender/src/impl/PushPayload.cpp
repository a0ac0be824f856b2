/*
 * Turns a push's data and identifiers into the text forms a payload carries, without any shared
 * state.
 */
#include "PushPayload.h"

#include "AesCrypt.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace push_notification_sender_impl {

QString encryptPayload(const QJsonObject& data, const QByteArray& key)
{
    const QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Compact);
    // Base64 is plain ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(AesCrypt().encrypt(json, key).toBase64());
}

QString payloadIdText(qint64 id)
{
    return QString::number(id);
}

QString payloadServerIdText(const QByteArray& serverId)
{
    return QString::fromLatin1(serverId.toHex());
}

QString payloadCallIdText(const QByteArray& callId)
{
    // A 15-byte id, for example, gives 00000000-0000-0000-0000-000000000000.
    const QUuid uuid = callId.size() == 16 ? QUuid::fromRfc4122(callId) : QUuid();
    return uuid.toString(QUuid::WithoutBraces);
}

} // namespace push_notification_sender_impl
