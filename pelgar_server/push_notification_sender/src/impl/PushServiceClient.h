#pragma once

#include "PushServiceSettings.h"

#include <QList>
#include <QObject>
#include <QSslError>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace push_notification_sender_impl {

class PushTokenManager;

// What the Apple and Firebase clients share: their network access manager, the token manager
// they take the access tokens from, and a POST whose TLS errors are logged and not ignored.
class PushServiceClient : public QObject {
protected:
    PushServiceClient(PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings);

    PushTokenManager* pushTokenManager() const { return m_pushTokenManager; }
    const PushServiceSettings& settings() const { return m_settings; }

    // The body as indented JSON; the reply reaches onNetworkReplyFinished and deletes itself after.
    void postJson(QNetworkRequest request, const QJsonObject& body);

    virtual void onNetworkReplyFinished(QNetworkReply* reply) = 0;
    void onSslErrors(const QList<QSslError>& errors);

private:
    QNetworkAccessManager* m_networkAccessManager;
    PushTokenManager* m_pushTokenManager;
    PushServiceSettings m_settings;
};

} // namespace push_notification_sender_impl
