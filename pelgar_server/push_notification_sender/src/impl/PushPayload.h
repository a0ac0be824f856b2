#pragma once

#include <QByteArray>
#include <QString>

class QJsonObject;

// What both push clients write into their payloads.
namespace push_notification_sender_impl {

// The data object as compact JSON, AES-256-CTR-encrypted with the key (random IV in front) and
// Base64-encoded; empty text when the key cannot be used.
QString encryptPayload(const QJsonObject& data, const QByteArray& key);

// Identifiers travel as decimal text.
QString payloadIdText(qint64 id);
// Lower-case hex.
QString payloadServerIdText(const QByteArray& serverId);
// The 16 RFC 4122 bytes as a UUID without braces; the all-zero UUID for any other length.
QString payloadCallIdText(const QByteArray& callId);

} // namespace push_notification_sender_impl
