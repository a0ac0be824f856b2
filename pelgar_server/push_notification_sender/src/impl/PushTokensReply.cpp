/*
 * Reads the token service's JSON answer into two tokens and an error report. fromJson looks up the
 * top-level objects tokens and server_error and fills in what it finds, with helpers that convert
 * a single token and an error code. A missing or mistyped member reads as empty and does not fail
 * the call, so true means only that the body was JSON.
 */
#include "PushTokensReply.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace push_notification_sender_impl {

namespace {

PushAccessToken pushAccessTokenFromJson(const QJsonObject& object)
{
    PushAccessToken token;
    // A service the answer leaves out arrives here as an empty object and yields a default token.
    if (object.isEmpty()) {
        return token;
    }
    token.isNull = false;
    token.accessToken = object.value(QLatin1String("access_token")).toString().toUtf8();
    // A missing or non-numeric value reads as 0, which makes the expiry the start of 1970.
    const qint64 seconds = object.value(QLatin1String("expiration_time")).toInteger();
    token.expirationTime = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return token;
}

// The codes the service defines; anything else counts as its catch-all.
qint32 knownPushTokenServiceErrorCode(qint64 code)
{
    constexpr qint32 kOtherError = 100;
    // Code 3 stays 3, while 7 is logged and becomes 100. The range is checked before the cast, so
    // a large 64-bit code cannot be cut down to a valid one.
    if ((code >= 0 && code <= 5) || code == kOtherError) {
        return qint32(code);
    }
    qCritical() << "Unhandled case:" << code;
    return kOtherError;
}

} // namespace

bool PushTokensReply::fromJson(const QByteArray& body, PushTokensReply* reply)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qCritical() << "Invalid json" << error.errorString();
        return false;
    }
    const QJsonObject root = document.object();
    const QJsonObject tokens = root.value(QLatin1String("tokens")).toObject();
    if (!tokens.isEmpty()) {
        reply->fcmToken = pushAccessTokenFromJson(tokens.value(QLatin1String("fcm")).toObject());
        reply->apnsToken = pushAccessTokenFromJson(tokens.value(QLatin1String("apns")).toObject());
    }
    const QJsonObject serverError = root.value(QLatin1String("server_error")).toObject();
    if (!serverError.isEmpty()) {
        const qint64 code = serverError.value(QLatin1String("code")).toInteger();
        // Details that come with code 0 are not taken over.
        if (code != 0) {
            reply->serverError.code = knownPushTokenServiceErrorCode(code);
            reply->serverError.details = serverError.value(QLatin1String("details")).toString();
        }
    }
    return true;
}

} // namespace push_notification_sender_impl
