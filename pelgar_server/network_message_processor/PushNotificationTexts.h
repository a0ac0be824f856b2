#pragma once

#include "CallPushNotification.h"
#include "NudgePushNotification.h"
#include "TextMessagePushNotification.h"

#include <QByteArray>
#include <QList>
#include <QString>

class ClientType;
class Engine;
class PelgarServer;
class TextMessage;
class UserSession;
template <typename T> class FlatSet;

// The records handed to the push-notification sender, one per recipient session. An author,
// nudging user or caller whose account is gone still gets a push: "Unknown User" for messages
// and nudges, an empty caller name for calls. Main thread (they read the engine).

// What the pushes of a new message share, made once for all its recipients, whose sessions fill
// in the rest. Title: the author's display name. Body: the text, HTML and Markdown reduced to
// plain text (Markdown whose HTML would pass its bound is taken as written), cut to its first
// 256 UTF-16 code units, then with user mentions resolved. With the server id, room and message.
TextMessagePushNotification makeTextMessagePushNotification(Engine* engine, const TextMessage& textMessage);

NudgePushNotification makeNudgePushNotification(const ClientType& clientType, Engine* engine,
    const QString& deviceToken, const QByteArray& serverId, qint64 senderUserId, qint64 roomId,
    bool isClientSignedByProductionCertificate, const QByteArray& pushNotificationEncryptionKey);

CallPushNotification makeCallPushNotification(const ClientType& clientType, Engine* engine, const QString& pushToken,
    const QByteArray& callId, qint64 roomId, qint64 callerUserId, qint64 calleeUserId,
    bool isClientSignedByProductionCertificate, const QByteArray& pushNotificationEncryptionKey);

// The nudge's pushes, straight to the sender: one for each session of a room member that has a
// device token and whose user is a recipient. Recipients outside the room get nothing; the
// nudging user is not left out when named.
void sendNudgePushNotifications(
    PelgarServer* server, qint64 roomId, qint64 senderUserId, const FlatSet<qint64>& recipientUserIds);
void sendNudgePushNotification(PelgarServer* server, qint64 roomId, qint64 senderUserId, UserSession* session);

// The administrator's test push for each session with a device token, in list order.
QList<TextMessagePushNotification> makeTestPushNotifications(const QList<UserSession*>& sessions);
