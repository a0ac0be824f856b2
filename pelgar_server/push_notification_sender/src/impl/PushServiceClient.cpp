#include "PushServiceClient.h"

#include "SslErrorUtil.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace push_notification_sender_impl {

PushServiceClient::PushServiceClient(
    PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings)
    : QObject(parent)
    , m_networkAccessManager(new QNetworkAccessManager(this))
    , m_pushTokenManager(pushTokenManager)
    , m_settings(settings)
{
    m_networkAccessManager->setAutoDeleteReplies(true);
}

void PushServiceClient::postJson(QNetworkRequest request, const QJsonObject& body)
{
    if (!m_settings.pushServiceCaCertificates.isEmpty()) {
        QSslConfiguration configuration = request.sslConfiguration();
        configuration.setCaCertificates(m_settings.pushServiceCaCertificates);
        request.setSslConfiguration(configuration);
    }
    QNetworkReply* reply = m_networkAccessManager->post(request, QJsonDocument(body).toJson(QJsonDocument::Indented));
    connect(reply, &QNetworkReply::sslErrors, this, &PushServiceClient::onSslErrors);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onNetworkReplyFinished(reply); });
}

void PushServiceClient::onSslErrors(const QList<QSslError>& errors)
{
    qCritical() << SslErrorUtil::toString(errors);
}

} // namespace push_notification_sender_impl
