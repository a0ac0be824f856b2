/*
 * Turns nudges, text messages and calls into JSON payloads and posts them to Apple's push service.
 * Each start overload builds its payload and passes it to post, which picks the service address,
 * sets the APNs headers and leaves the sending to the base class. Nudges and text messages share
 * the helpers for the visible alert and the encrypted content and go out as alert pushes under the
 * bundle id; calls go out as VoIP pushes under a topic of their own. A finished reply matters only
 * when it carries an error, which becomes a warning.
 */
#include "ApnsClient.h"

#include "CallPushNotification.h"
#include "NudgePushNotification.h"
#include "PushPayload.h"
#include "PushTokenManager.h"
#include "TextMessagePushNotification.h"

#include <QDebug>
#include <QHttp2Configuration>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

namespace push_notification_sender_impl {

namespace {

const QString kApnsAlertTitle = QStringLiteral("Pelgar");

// The visible part of an alert; the application replaces it with the decrypted texts.
QJsonObject apnsAlertAps(const QString& body, const QString& sound, const QString& category)
{
    QJsonObject aps;
    aps.insert(QLatin1String("alert"),
        QJsonObject { { QLatin1String("title"), kApnsAlertTitle }, { QLatin1String("body"), body } });
    aps.insert(QLatin1String("sound"), sound);
    // Lets the application's notification service extension change the alert before iOS shows it;
    // without this flag the neutral text would stay even when encrypted content came along.
    aps.insert(QLatin1String("mutable-content"), 1);
    aps.insert(QLatin1String("category"), category);
    return aps;
}

// The alert's real content, for the application to decrypt; nothing without a key.
template <typename Notification>
void addApnsMessageData(const Notification& notification, const QString& sound, QJsonObject* payload)
{
    // Without a key the device gets the neutral alert alone: the real title and body are left out,
    // not sent in readable form.
    if (notification.encryptionKey.isEmpty()) {
        return;
    }
    const QJsonObject data {
        { QLatin1String("title"), notification.title },
        { QLatin1String("body"), notification.body },
        { QLatin1String("sound"), sound },
        { QLatin1String("userId"), payloadIdText(notification.userId) },
        { QLatin1String("roomId"), payloadIdText(notification.roomId) },
        { QLatin1String("serverId"), payloadServerIdText(notification.serverId) },
    };
    payload->insert(QLatin1String("pelgar.message"), encryptPayload(data, notification.encryptionKey));
}

} // namespace

// APNs expects VoIP pushes under the bundle id with ".voip" appended, so com.example.app becomes
// com.example.app.voip. The topic is the same for each call and is therefore built once.
ApnsClient::ApnsClient(PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings)
    : PushServiceClient(pushTokenManager, parent, settings, QStringLiteral("iOS"))
    , m_voipTopic(settings.iosBundleId + QLatin1String(".voip"))
{
}

QNetworkReply* ApnsClient::start(const NudgePushNotification& notification)
{
    qDebug() << "Sending nudge push notification for iOS device...";
    // One name feeds both the sound iOS plays for the alert and the encrypted copy for the
    // application, so the two cannot differ.
    const QString sound = QStringLiteral("nudge.wav");
    QJsonObject payload;
    payload.insert(
        QLatin1String("aps"), apnsAlertAps(QStringLiteral("Someone is calling you"), sound, QStringLiteral("nudge")));
    addApnsMessageData(notification, sound, &payload);
    return post(QStringLiteral("alert"), settings().iosBundleId, notification.deviceToken, payload,
        notification.isClientSignedByProductionCertificate);
}

QNetworkReply* ApnsClient::start(const TextMessagePushNotification& notification)
{
    qDebug() << "Sending push notification for iOS device...";
    const QString sound = QStringLiteral("default");
    QJsonObject aps = apnsAlertAps(QStringLiteral("You have a new message"), sound, QStringLiteral("message"));
    // iOS shows this number on the application's icon, and 0 removes the badge. Nudges carry no
    // badge and so leave the icon as it is.
    aps.insert(QLatin1String("badge"), notification.badge);
    QJsonObject payload;
    // The object is inserted as a value, so the badge has to be in it by now; a later change to
    // aps would not reach the payload.
    payload.insert(QLatin1String("aps"), aps);
    addApnsMessageData(notification, sound, &payload);
    return post(QStringLiteral("alert"), settings().iosBundleId, notification.deviceToken, payload,
        notification.isClientSignedByProductionCertificate);
}

QNetworkReply* ApnsClient::start(const CallPushNotification& notification)
{
    QJsonObject payload;
    // A VoIP push wakes the application instead of showing an alert, hence no aps entry. The
    // call's details travel either as one encrypted value or as separate readable callkit entries,
    // never both, and the application has to understand either form.
    if (!notification.encryptionKey.isEmpty()) {
        const QJsonObject data {
            { QLatin1String("serverId"), payloadServerIdText(notification.serverId) },
            { QLatin1String("callId"), payloadCallIdText(notification.callId) },
            { QLatin1String("callerUserId"), payloadIdText(notification.callerUserId) },
            { QLatin1String("calleeUserId"), payloadIdText(notification.calleeUserId) },
            { QLatin1String("roomId"), payloadIdText(notification.roomId) },
        };
        payload.insert(QLatin1String("pelgar.call"), encryptPayload(data, notification.encryptionKey));
    } else {
        payload.insert(QLatin1String("callkit.messageType"), QStringLiteral("incoming-call"));
        payload.insert(QLatin1String("callkit.serverId"), payloadServerIdText(notification.serverId));
        payload.insert(QLatin1String("callkit.callId"), payloadCallIdText(notification.callId));
        payload.insert(QLatin1String("callkit.callerUserId"), payloadIdText(notification.callerUserId));
        payload.insert(QLatin1String("callkit.calleeUserId"), payloadIdText(notification.calleeUserId));
        payload.insert(QLatin1String("callkit.roomId"), payloadIdText(notification.roomId));
        // For an unknown caller the entry is absent rather than empty.
        if (!notification.callerUserName.isEmpty()) {
            payload.insert(QLatin1String("callkit.callerUserName"), notification.callerUserName);
        }
    }
    return post(QStringLiteral("voip"), m_voipTopic, notification.deviceToken, payload,
        notification.isClientSignedByProductionCertificate);
}

QNetworkReply* ApnsClient::post(const QString& pushType, const QString& topic, const QString& deviceToken,
    const QJsonObject& payload, bool isProduction)
{
    // A device token is valid only in the environment that issued it, so the flag must match how
    // the client was signed; the other service would refuse the token.
    const QString& address = isProduction ? settings().apnsProductionAddress : settings().apnsDevelopmentAddress;
    // APNs takes the device token as the last part of the path, so each device has its own URL.
    QNetworkRequest request(QUrl(address + QLatin1String("/3/device/") + deviceToken, QUrl::TolerantMode));
    request.setHttp2Configuration(QHttp2Configuration());
    // APNs speaks HTTP/2 only, so a request held to HTTP/1.1 would fail.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("authorization", "bearer " + pushTokenManager()->apnsAccessToken());
    // APNs wants the plain hyphenated form of a UUID here, so Qt's usual braces are dropped.
    request.setRawHeader("apns-id", QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1());
    // The push type has to agree with the topic set below: "alert" goes with the bundle id, "voip"
    // with the VoIP topic.
    request.setRawHeader("apns-push-type", pushType.toUtf8());
    // Zero tells APNs to try the delivery once and not to store the push for a device that is out
    // of reach; priority 10 asks for delivery at once.
    request.setRawHeader("apns-expiration", "0");
    request.setRawHeader("apns-priority", "10");
    request.setRawHeader("apns-topic", topic.toUtf8());
    return postJson(request, payload);
}

void ApnsClient::onNetworkReplyFinished(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::NoError) {
        return;
    }
    // The key is null for a value the enum does not name; QLatin1String turns that into empty
    // text.
    const char* errorName = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    // APNs gives its reason for a refusal, such as BadDeviceToken, in the JSON body, so the body
    // is logged beside Qt's error text.
    warnOfFailedPush(QLatin1String("Unable to send push notification to iOS device. ") + reply->errorString()
        + QLatin1String(" ( ") + QLatin1String(errorName) + QLatin1String(" )\n")
        + QString::fromUtf8(reply->readAll()));
}

} // namespace push_notification_sender_impl
