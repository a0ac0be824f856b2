/*
 * Runs pushes through a bounded pipeline: enqueue puts a notification in the queue,
 * startQueuedPushes moves it to the in-flight list while a slot is free, and a finished reply or
 * the deadline timer takes it out again. The queue, its byte count, the in-flight list and the
 * timer are shared by these steps, so enqueueing, a finished reply and a timeout each end by
 * filling free slots and arming the timer. A subclass builds the request in start, posts it with
 * postJson and judges the result in onNetworkReplyFinished. Nothing here takes a lock.
 */
#include "PushServiceClient.h"

#include "CachingProxyFactory.h"
#include "LimitedWarning.h"
#include "PushHeldBytes.h"
#include "SslErrorUtil.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace push_notification_sender_impl {

namespace {

// A monotonic clock, so setting the system time neither expires pushes early nor keeps them
// longer.
qint64 monotonicNowMs()
{
    return QDeadlineTimer::current().deadline();
}

QLoggingCategory::CategoryFilter g_previousCategoryFilter = nullptr;

// Qt warns of every HTTP/2 stream that ends with an error, a line per push, unthrottled: a
// service that closes its connections would fill the disk. The push's own failure warning,
// which passes at most once a second with the count, tells of them instead.
void quietHttp2StreamWarnings(QLoggingCategory* category)
{
    // Still null on the first pass: installFilter runs the new filter over the existing categories
    // before it returns the old one.
    if (g_previousCategoryFilter != nullptr) {
        g_previousCategoryFilter(category);
    }
    // Comes after the previous filter, which could otherwise switch these warnings on again.
    if (qstrcmp(category->categoryName(), "qt.network.http2") == 0) {
        category->setEnabled(QtWarningMsg, false);
    }
}

} // namespace

PushServiceClient::PushServiceClient(
    PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings, const QString& deviceKind)
    : QObject(parent)
    , m_networkAccessManager(nullptr)
    , m_pushTokenManager(pushTokenManager)
    , m_settings(settings)
    , m_deviceKind(deviceKind)
    , m_deadlineTimer(new QTimer(this))
{
    // The static makes this happen once per process, however many clients are built. A second
    // installation would store this filter as its own predecessor, and it would call itself
    // without end.
    static const bool isFilterInstalled = [] {
        g_previousCategoryFilter = QLoggingCategory::installFilter(&quietHttp2StreamWarnings);
        return true;
    }();
    Q_UNUSED(isFilterInstalled);
    m_networkAccessManager = makeNetworkAccessManager();
    m_deadlineTimer->setSingleShot(true);
    // Overdue pushes go first, since that frees slots for waiting ones; the timer is set last,
    // from what is still held.
    connect(m_deadlineTimer, &QTimer::timeout, this, [this] {
        dropOverduePushes();
        startQueuedPushes();
        scheduleDeadlineCheck();
    });
}

QNetworkAccessManager* PushServiceClient::makeNetworkAccessManager()
{
    auto* manager = new QNetworkAccessManager(this);
    manager->setAutoDeleteReplies(true);
    manager->setProxyFactory(new CachingProxyFactory);
    return manager;
}

void PushServiceClient::renewNetworkAccessManager()
{
    QNetworkAccessManager* old = m_networkAccessManager;
    // Replaced before the old one is looked at, because retireIfUnused keeps whichever manager
    // this member points to.
    m_networkAccessManager = makeNetworkAccessManager();
    retireIfUnused(old);
}

void PushServiceClient::retireIfUnused(QNetworkAccessManager* manager)
{
    if (manager == m_networkAccessManager) {
        return;
    }
    // A manager that still serves a push in flight stays; the end of that push leads here again.
    // The deletion is deferred because this can run inside a signal of one of the manager's own
    // replies.
    for (const PushInFlight& push : m_pushesInFlight) {
        if (push.reply->manager() == manager) {
            return;
        }
    }
    manager->deleteLater();
}

void PushServiceClient::enqueue(Push push)
{
    const qint64 bytes = std::visit([](const auto& notification) { return heldBytes(notification); }, push);
    // The bound is 16,777,216 bytes: with 16,777,000 queued, a push of 600 makes the front one go.
    // The loop stops at an empty queue, so a push larger than the whole bound is still accepted,
    // alone.
    while (!m_queuedPushes.empty() && m_queuedBytes + bytes > kMaxQueuedPushBytes) {
        dropOldestQueuedPush();
        warnLimited(&m_queueFullLog, [deviceKind = m_deviceKind] {
            return QStringLiteral("%1 MiB of push notifications already wait to be sent to %2 devices; the oldest is "
                                  "dropped.")
                .arg(kMaxQueuedPushBytes / (1024 * 1024))
                .arg(deviceKind);
        });
    }
    // The size is kept with the push, so that exactly this amount is taken off again when it
    // leaves the queue.
    m_queuedBytes += bytes;
    m_queuedPushes.push_back({ std::move(push), monotonicNowMs(), bytes, false });
    startQueuedPushes();
    scheduleDeadlineCheck();
}

// Needs a queue that is not empty; both callers check that first.
void PushServiceClient::dropOldestQueuedPush()
{
    m_queuedBytes -= m_queuedPushes.front().bytes;
    m_queuedPushes.pop_front();
}

// Fills free slots from the front of the queue. A start that returns no reply, or one already
// finished, takes no slot, so the loop goes on to the next push.
void PushServiceClient::startQueuedPushes()
{
    while (m_pushesInFlight.size() < size_t(kMaxPushesInFlight) && !m_queuedPushes.empty()) {
        QueuedPush queued = std::move(m_queuedPushes.front());
        m_queuedPushes.pop_front();
        m_queuedBytes -= queued.bytes;
        QNetworkReply* reply
            = std::visit([this](const auto& notification) { return start(notification); }, queued.push);
        // A reply that finished already has been dealt with.
        if (reply && !reply->isFinished()) {
            // The same limit is added to a clock that does not go back, so appending keeps the
            // earliest deadline in front, where dropOverduePushes and scheduleDeadlineCheck look
            // for it.
            m_pushesInFlight.push_back({ reply, monotonicNowMs() + m_settings.pushTimeLimitMs, std::move(queued) });
        }
    }
}

void PushServiceClient::dropOverduePushes()
{
    const qint64 now = monotonicNowMs();
    while (!m_pushesInFlight.empty() && m_pushesInFlight.front().deadlineMs <= now) {
        QNetworkReply* reply = m_pushesInFlight.front().reply;
        // Out of the list before retireIfUnused runs below, or this push would still count as a
        // user of its manager.
        m_pushesInFlight.erase(m_pushesInFlight.begin());
        // Not a failure the service reported: only the time-limit warning tells of it.
        reply->disconnect(this);
        // Emits finished at once, on which the reply deletes itself.
        reply->abort();
        // The reply can still be asked for its manager here, as its own deletion waits for the
        // event loop.
        retireIfUnused(reply->manager());
        warnLimited(&m_overdueLog, [deviceKind = m_deviceKind, limitMs = m_settings.pushTimeLimitMs] {
            return QStringLiteral("A push notification to an %1 device was not delivered within %2 s and is dropped.")
                .arg(deviceKind)
                .arg(double(limitMs) / 1000);
        });
    }
    // With a longest wait of, say, 60,000 ms, a push handed over at 5,000 goes once the clock
    // reads 65,000. A push put back for its second try keeps its first hand-over time, so the
    // retry does not lengthen its wait.
    while (!m_queuedPushes.empty() && m_queuedPushes.front().handedOverMs + m_settings.maxPushWaitMs <= now) {
        dropOldestQueuedPush();
        warnLimited(&m_staleLog, [deviceKind = m_deviceKind, waitMs = m_settings.maxPushWaitMs] {
            return QStringLiteral("A push notification to an %1 device waited %2 s to be sent and is dropped.")
                .arg(deviceKind)
                .arg(double(waitMs) / 1000);
        });
    }
}

void PushServiceClient::scheduleDeadlineCheck()
{
    // A running timer is left as it is, even if the push it was set for has finished. It then may
    // find nothing due, and its handler calls here again to set the next deadline.
    if (m_deadlineTimer->isActive()) {
        return;
    }
    // What started first has the earliest deadline; what was handed over first waits longest.
    qint64 deadline = std::numeric_limits<qint64>::max();
    if (!m_pushesInFlight.empty()) {
        deadline = m_pushesInFlight.front().deadlineMs;
    }
    if (!m_queuedPushes.empty()) {
        deadline = std::min(deadline, m_queuedPushes.front().handedOverMs + m_settings.maxPushWaitMs);
    }
    // Nothing is held, so the timer stays idle until the next enqueue.
    if (deadline == std::numeric_limits<qint64>::max()) {
        return;
    }
    // A deadline of 5,000 at clock 5,040 would give -40 and becomes 0, which fires as soon as the
    // event loop runs. The upper bound keeps the 64-bit difference within the int the timer takes.
    m_deadlineTimer->start(int(qBound(qint64(0), deadline - monotonicNowMs(), qint64(INT_MAX))));
}

QNetworkReply* PushServiceClient::postJson(QNetworkRequest request, const QJsonObject& body)
{
    // Configured certificates replace the default CA set for this request, they do not add to it;
    // an empty list leaves the default in place.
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
    // A reply that is not in the list has no push kept with it, so it cannot be resent and goes
    // straight to onNetworkReplyFinished.
    const auto inFlight = std::find_if(m_pushesInFlight.begin(), m_pushesInFlight.end(),
        [reply](const PushInFlight& push) { return push.reply == reply; });
    bool isResent = false;
    if (inFlight != m_pushesInFlight.end()) {
        QueuedPush queued = std::move(inFlight->queued);
        m_pushesInFlight.erase(inFlight);
        isResent = resendsRefused(reply, std::move(queued));
    }
    // A push that goes again is not reported to the subclass as failed. If the second try fails as
    // well, isResent rules out a third and the failure is reported.
    if (!isResent) {
        onNetworkReplyFinished(reply);
    }
    retireIfUnused(reply->manager());
    startQueuedPushes();
    scheduleDeadlineCheck();
}

bool PushServiceClient::resendsRefused(QNetworkReply* reply, QueuedPush queued)
{
    // A stream above the last one a GOAWAY lets finish, and (Qt's answer) a request that was
    // still to get its stream then: the service has not seen them, and a push goes only once.
    const QNetworkReply::NetworkError error = reply->error();
    if (queued.isResent
        || (error != QNetworkReply::ContentReSendError && error != QNetworkReply::ProtocolUnknownError)) {
        return false;
    }
    // The manager would put it on the connection that is going away.
    if (reply->manager() == m_networkAccessManager) {
        // One closing connection can refuse several pushes. The first of them renews the manager;
        // the later replies belong to the old one by then and leave the new one alone.
        renewNetworkAccessManager();
    }
    queued.isResent = true;
    // The bytes are counted again without enqueue's check of the bound, so resent pushes can take
    // the queue past it until the next enqueue. At the front, the push is the next to start when
    // onReplyFinished fills the slots.
    m_queuedBytes += queued.bytes;
    m_queuedPushes.push_front(std::move(queued));
    return true;
}

void PushServiceClient::warnOfFailedPush(const QString& text)
{
    warnLimited(&m_failureLog, [text] { return text; });
}

void PushServiceClient::onSslErrors(const QList<QSslError>& errors)
{
    // As ignoreSslErrors is not called, Qt ends the connection and the push comes back through
    // finished with an error.
    m_sslErrorLog.passLine(QtCriticalMsg, [text = SslErrorUtil::toString(errors)](QDebug& line) { line << text; });
}

} // namespace push_notification_sender_impl
