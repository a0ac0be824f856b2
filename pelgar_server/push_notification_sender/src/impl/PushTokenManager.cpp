/*
 * Fetches the access tokens of both push services with one HTTP request and holds the latest pair
 * in memory for the push clients to read. The stored options start or stop a periodic check, and
 * the check sends a request when either token nears its end. m_tokensReply ties the steps
 * together: it is set while a request is under way, holds back further ones, and is cleared as
 * soon as that request finishes, fails or is aborted.
 */
#include "PushTokenManager.h"

#include "Engine.h"
#include "GreenTimer.h"
#include "PushNotificationOptions.h"
#include "PushServiceSettings.h"
#include "PushTokensReply.h"
#include "ServerPropertyEngine.h"
#include "ServerPropertyWatcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

namespace push_notification_sender_impl {

namespace {

// Against the renewal margin of 600 s, a check every 60 s leaves about ten tries before a token
// runs out.
constexpr qint64 kTokenCheckIntervalMs = 60000;
// A token with less time left than this is fetched again.
constexpr qint64 kTokenRenewalMarginSeconds = 600;

} // namespace

PushTokenManager::PushTokenManager(Engine* engine, QObject* parent, const PushServiceSettings& settings)
    : QObject(parent)
    , m_engine(engine)
    , m_networkAccessManager(new QNetworkAccessManager(this))
    , m_timer(new GreenTimer(this))
    , m_pushTokensAddress(settings.pushTokenServiceAddress + QLatin1String("/pushtoken/api/v1/push_tokens"))
    , m_failureWarningIntervalMs(settings.tokenServiceFailureWarningIntervalMs)
    , m_requestTimeLimitMs(settings.pushTimeLimitMs)
{
    m_networkAccessManager->setAutoDeleteReplies(true);
    connect(m_timer, &GreenTimer::timeout, this, &PushTokenManager::onTimer);
    auto* watcher = new ServerPropertyWatcher(ServerPropertyType::PushNotificationOptions, engine, this);
    connect(
        watcher, &ServerPropertyWatcher::serverPropertyChanged, this, &PushTokenManager::applyPushNotificationOptions);
    // Applies the options already stored, without waiting for them to change.
    applyPushNotificationOptions();
}

void PushTokenManager::applyPushNotificationOptions()
{
    const PushNotificationOptions options = m_engine->serverPropertyEngine()->pushNotificationOptions();
    if (options.isPushNotificationsEnabled()) {
        m_timer->start(kTokenCheckIntervalMs);
        // Goes through the event loop, so the constructor, which gets here too, returns before the
        // request is sent. Expiry is not looked at: each change that leaves push notifications on
        // fetches tokens, unless a request is already under way.
        QTimer::singleShot(0, this, &PushTokenManager::requestPushTokens);
    } else {
        // Stops only the periodic check. Tokens already held stay, and a request under way runs to
        // its end.
        m_timer->stop();
        qDebug() << "Push notifications disabled.";
    }
}

void PushTokenManager::onTimer()
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // One token near its end is enough, since a single request brings both.
    if (m_apnsToken.isExpiringAt(nowMs, kTokenRenewalMarginSeconds)
        || m_fcmToken.isExpiringAt(nowMs, kTokenRenewalMarginSeconds)) {
        requestPushTokens();
    }
}

void PushTokenManager::requestPushTokens()
{
    // A silent service would otherwise gain one more waiting request at every check.
    if (m_tokensReply) {
        return;
    }
    QUrl url(m_pushTokensAddress);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("pelgar-version"), QCoreApplication::applicationVersion());
    url.setQuery(query);
    QNetworkReply* reply = m_networkAccessManager->get(QNetworkRequest(url));
    m_tokensReply = reply;
    // The token service is reached whatever certificate it shows.
    connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onTokensReplyFinished(reply); });
    // Aborting fails the request as if the service were out of reach; gone with the reply.
    QTimer::singleShot(int(m_requestTimeLimitMs), reply, [reply] { reply->abort(); });
}

void PushTokenManager::onTokensReplyFinished(QNetworkReply* reply)
{
    // Cleared before the result is looked at, so that after a failure, too, the next check can ask
    // again.
    if (m_tokensReply == reply) {
        m_tokensReply = nullptr;
    }
    // A failed request returns from this branch without touching the tokens, so those held before
    // stay in use.
    if (reply->error() != QNetworkReply::NoError) {
        QString address = reply->request().url().toDisplayString();
        // Leaves the bare address in the text: an address ending in push_tokens?pelgar-version=1.0
        // is cut to end in push_tokens.
        const qsizetype queryStart = address.indexOf(QLatin1Char('?'));
        if (queryStart >= 0) {
            address.truncate(queryStart);
        }
        const QString text = QLatin1String("Can't access the pushtoken API at: \"") + address
            + QLatin1String("\". Likely you need to open this address in the firewall.")
            + QLatin1String(" Push notifications for mobile clients will not work until this issue is resolved.");
        // Asked again every minute: an operator needs the news, not a line a minute.
        if (!m_sinceFailureWarning.isValid() || m_sinceFailureWarning.elapsed() >= m_failureWarningIntervalMs) {
            qWarning().noquote() << text;
            // Started only when a warning is written; failures logged at debug level do not push
            // the next warning back. With an interval of, say, 3,600,000 ms, a failure every
            // minute gives about one warning an hour.
            m_sinceFailureWarning.start();
        } else {
            qDebug().noquote() << text;
        }
        return;
    }
    // An answer ends the run of failures, so the next failure is warned of at once, however recent
    // the last warning was.
    m_sinceFailureWarning.invalidate();
    PushTokensReply tokensReply;
    const bool isJson = PushTokensReply::fromJson(reply->readAll(), &tokensReply);
    m_apnsToken = tokensReply.apnsToken;
    m_fcmToken = tokensReply.fcmToken;
    if (isJson) {
        qDebug() << "Push tokens received successfully. Push notifications will work on Android and iOS devices.";
    }
}

} // namespace push_notification_sender_impl
