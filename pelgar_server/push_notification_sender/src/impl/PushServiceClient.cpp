#include "PushServiceClient.h"

#include "CachingProxyFactory.h"
#include "LimitedWarning.h"
#include "SslErrorUtil.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace push_notification_sender_impl {

namespace {

qint64 monotonicNowMs()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

PushServiceClient::PushServiceClient(
    PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings, const QString& deviceKind)
    : QObject(parent)
    , m_networkAccessManager(new QNetworkAccessManager(this))
    , m_pushTokenManager(pushTokenManager)
    , m_settings(settings)
    , m_deviceKind(deviceKind)
    , m_deadlineTimer(new QTimer(this))
{
    m_networkAccessManager->setAutoDeleteReplies(true);
    m_networkAccessManager->setProxyFactory(new CachingProxyFactory);
    m_deadlineTimer->setSingleShot(true);
    connect(m_deadlineTimer, &QTimer::timeout, this, [this] {
        dropOverduePushes();
        startQueuedPushes();
        scheduleDeadlineCheck();
    });
}

void PushServiceClient::enqueue(Push push)
{
    if (m_queuedPushes.size() >= kMaxQueuedPushes) {
        m_queuedPushes.pop_front();
        warnLimited(&m_queueFullLog, [this] {
            return QStringLiteral("%1 push notifications already wait to be sent to %2 devices; the oldest is dropped.")
                .arg(kMaxQueuedPushes)
                .arg(m_deviceKind);
        });
    }
    m_queuedPushes.push_back({ std::move(push), monotonicNowMs() + m_settings.pushTimeLimitMs });
    startQueuedPushes();
    scheduleDeadlineCheck();
}

void PushServiceClient::startQueuedPushes()
{
    while (m_pushesInFlight.size() < size_t(kMaxPushesInFlight) && !m_queuedPushes.empty()) {
        const QueuedPush queued = std::move(m_queuedPushes.front());
        m_queuedPushes.pop_front();
        QNetworkReply* reply
            = std::visit([this](const auto& notification) { return start(notification); }, queued.push);
        // A reply that finished already has been dealt with.
        if (reply && !reply->isFinished()) {
            m_pushesInFlight.push_back({ reply, queued.deadlineMs });
        }
    }
}

void PushServiceClient::dropOverduePushes()
{
    const qint64 now = monotonicNowMs();
    while (!m_pushesInFlight.empty() && m_pushesInFlight.front().deadlineMs <= now) {
        QNetworkReply* reply = m_pushesInFlight.front().reply;
        m_pushesInFlight.erase(m_pushesInFlight.begin());
        // Not a failure the service reported: only the time-limit warning tells of it.
        reply->disconnect(this);
        // Emits finished at once, on which the reply deletes itself.
        reply->abort();
        warnOfOverduePush();
    }
    while (!m_queuedPushes.empty() && m_queuedPushes.front().deadlineMs <= now) {
        m_queuedPushes.pop_front();
        warnOfOverduePush();
    }
}

void PushServiceClient::warnOfOverduePush()
{
    warnLimited(&m_overdueLog, [this] {
        return QStringLiteral("A push notification to an %1 device was not delivered within %2 s and is dropped.")
            .arg(m_deviceKind)
            .arg(double(m_settings.pushTimeLimitMs) / 1000);
    });
}

void PushServiceClient::scheduleDeadlineCheck()
{
    if (m_deadlineTimer->isActive()) {
        return;
    }
    // What started first was handed over first.
    qint64 deadline = 0;
    if (!m_pushesInFlight.empty()) {
        deadline = m_pushesInFlight.front().deadlineMs;
    } else if (!m_queuedPushes.empty()) {
        deadline = m_queuedPushes.front().deadlineMs;
    } else {
        return;
    }
    m_deadlineTimer->start(int(qBound(qint64(0), deadline - monotonicNowMs(), qint64(INT_MAX))));
}

QNetworkReply* PushServiceClient::postJson(QNetworkRequest request, const QJsonObject& body)
{
    if (!m_settings.pushServiceCaCertificates.isEmpty()) {
        QSslConfiguration configuration = request.sslConfiguration();
        configuration.setCaCertificates(m_settings.pushServiceCaCertificates);
        request.setSslConfiguration(configuration);
    }
    QNetworkReply* reply = m_networkAccessManager->post(request, QJsonDocument(body).toJson(QJsonDocument::Indented));
    connect(reply, &QNetworkReply::sslErrors, this, &PushServiceClient::onSslErrors);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
    return reply;
}

void PushServiceClient::onReplyFinished(QNetworkReply* reply)
{
    const auto inFlight = std::find_if(m_pushesInFlight.begin(), m_pushesInFlight.end(),
        [reply](const PushInFlight& push) { return push.reply == reply; });
    if (inFlight != m_pushesInFlight.end()) {
        m_pushesInFlight.erase(inFlight);
    }
    onNetworkReplyFinished(reply);
    startQueuedPushes();
    scheduleDeadlineCheck();
}

void PushServiceClient::warnOfFailedPush(const QString& text)
{
    warnLimited(&m_failureLog, [&text] { return text; });
}

void PushServiceClient::onSslErrors(const QList<QSslError>& errors)
{
    qint64 suppressed = 0;
    if (m_sslErrorLog.allow(&suppressed)) {
        QDebug line = qCritical();
        line << SslErrorUtil::toString(errors);
        LogRateLimiter::noteSuppressed(line, suppressed);
    }
}

} // namespace push_notification_sender_impl
