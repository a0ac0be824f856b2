/*
 * Turns nudges, text messages and calls into FCM messages and posts them to the project's send
 * address. Nudges and text messages go through one template that chooses between an encrypted data
 * message and a neutral visible notification; calls are data messages with or without a key. The
 * post method adds the access token and leaves the sending to the base class. A finished reply is
 * looked at only for an error, which becomes a warning.
 */
#include "FcmClient.h"

#include "CallPushNotification.h"
#include "NudgePushNotification.h"
#include "PushPayload.h"
#include "PushTokenManager.h"
#include "TextMessagePushNotification.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace push_notification_sender_impl {

namespace {

// High priority has FCM deliver at once, even to a device that is dozing, where a normal message
// may be held back.
const QJsonObject kFcmHighPriority { { QLatin1String("priority"), QStringLiteral("high") } };

// A nudge or a text message: encrypted for the application with a key, else a neutral visible
// notification.
template <typename Notification>
QJsonObject fcmAlertMessage(
    const Notification& notification, const QString& neutralBody, const QString& sound, const QString& channelId)
{
    QJsonObject message;
    message.insert(QLatin1String("token"), notification.deviceToken);
    // A copy, because the branch without a key adds a notification to it, which must not show up
    // in other messages.
    QJsonObject android = kFcmHighPriority;
    if (!notification.encryptionKey.isEmpty()) {
        const QJsonObject data {
            { QLatin1String("serverId"), payloadServerIdText(notification.serverId) },
            { QLatin1String("userId"), payloadIdText(notification.userId) },
            { QLatin1String("roomId"), payloadIdText(notification.roomId) },
            { QLatin1String("title"), notification.title },
            { QLatin1String("body"), notification.body },
            { QLatin1String("sound"), sound },
            { QLatin1String("channel_id"), channelId },
        };
        // Android does not display a message that has data but no notification. It goes to the
        // application, which has to decrypt it and show the alert itself, so the sound and the
        // channel travel inside the encrypted data.
        message.insert(QLatin1String("data"),
            QJsonObject { { QLatin1String("pelgar.message"), encryptPayload(data, notification.encryptionKey) } });
    } else {
        // With a notification block the system can show the alert without the application's help.
        // Only the neutral text is in it; the real title and body are not sent.
        android.insert(QLatin1String("notification"),
            QJsonObject {
                { QLatin1String("title"), QStringLiteral("Pelgar") },
                { QLatin1String("body"), neutralBody },
                { QLatin1String("sound"), sound },
                { QLatin1String("channel_id"), channelId },
            });
    }
    message.insert(QLatin1String("android"), android);
    return QJsonObject { { QLatin1String("message"), message } };
}

} // namespace

// FCM takes the device token in the message body, not in the URL, so one address serves all
// devices and is built once.
FcmClient::FcmClient(PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings)
    : PushServiceClient(pushTokenManager, parent, settings, QStringLiteral("Android"))
    , m_sendAddress(settings.fcmAddress + QLatin1String("/v1/projects/") + settings.fcmProjectId
          + QLatin1String("/messages:send"))
{
}

QNetworkReply* FcmClient::start(const NudgePushNotification& notification)
{
    return post(fcmAlertMessage(
        notification, QStringLiteral("Someone is calling you"), QStringLiteral("nudge.wav"), QStringLiteral("nudge")));
}

QNetworkReply* FcmClient::start(const TextMessagePushNotification& notification)
{
    return post(fcmAlertMessage(
        notification, QStringLiteral("You have a new message"), QStringLiteral("default"), QStringLiteral("default")));
}

QNetworkReply* FcmClient::start(const CallPushNotification& notification)
{
    QJsonObject call {
        { QLatin1String("serverId"), payloadServerIdText(notification.serverId) },
        { QLatin1String("callId"), payloadCallIdText(notification.callId) },
        { QLatin1String("callerUserId"), payloadIdText(notification.callerUserId) },
        { QLatin1String("calleeUserId"), payloadIdText(notification.calleeUserId) },
        { QLatin1String("roomId"), payloadIdText(notification.roomId) },
    };
    // Added before the branches below, so that both forms carry the name when it is known and
    // neither has an entry for it when it is not.
    if (!notification.callerUserName.isEmpty()) {
        call.insert(QLatin1String("callerUserName"), notification.callerUserName);
    }
    // There is no notification block in either form, so showing the incoming call is left to the
    // application.
    QJsonObject data;
    if (!notification.encryptionKey.isEmpty()) {
        data.insert(QLatin1String("pelgar.call"), encryptPayload(call, notification.encryptionKey));
    } else {
        data.insert(QLatin1String("callkit.messageType"), QStringLiteral("incoming-call"));
        // Derives the readable form from the same object that is otherwise encrypted: serverId
        // becomes callkit.serverId, callId becomes callkit.callId. A field added to call thus
        // reaches both forms. FCM accepts only strings as data values, so a number added there
        // would have the message refused.
        for (auto it = call.constBegin(); it != call.constEnd(); ++it) {
            data.insert(QLatin1String("callkit.") + it.key(), it.value());
        }
    }
    const QJsonObject message {
        { QLatin1String("token"), notification.deviceToken },
        { QLatin1String("data"), data },
        { QLatin1String("android"), kFcmHighPriority },
    };
    return post(QJsonObject { { QLatin1String("message"), message } });
}

QNetworkReply* FcmClient::post(const QJsonObject& body)
{
    QNetworkRequest request { QUrl(m_sendAddress) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; UTF-8"));
    // The token is asked for with each request rather than kept here, because access tokens
    // expire.
    request.setRawHeader("Authorization", "Bearer " + pushTokenManager()->fcmAccessToken());
    return postJson(request, body);
}

void FcmClient::onNetworkReplyFinished(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::NoError) {
        return;
    }
    // FCM explains a refusal in the response body, so it is logged beside Qt's error text.
    warnOfFailedPush(QLatin1String("Cannot send push notification to Android device: ") + reply->errorString()
        + QLatin1String(" ; ") + QString::fromUtf8(reply->readAll()));
}

} // namespace push_notification_sender_impl
