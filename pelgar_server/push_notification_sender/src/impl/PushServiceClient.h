#pragma once

#include "CallPushNotification.h"
#include "LogRateLimiter.h"
#include "NudgePushNotification.h"
#include "PushServiceSettings.h"
#include "TextMessagePushNotification.h"

#include <QList>
#include <QObject>
#include <QSslError>

#include <deque>
#include <variant>
#include <vector>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

namespace push_notification_sender_impl {

class PushTokenManager;

// What the Apple and Firebase clients share: their network access manager, the token manager
// they take the access tokens from, a POST whose TLS errors are logged and not ignored, and the
// bounds on what a push service that hangs or fails can make the server hold. A push waits in a
// queue as the record it was handed over as; its request is built only when it starts, with at
// most kMaxPushesInFlight under way. The waiting pushes are bounded by their memory, not their
// count, so that a burst into a large room reaches a service that keeps answering whole. A push
// under way is given up the time limit after its request started, a waiting one the longest
// wait after it was handed over.
class PushServiceClient : public QObject {
public:
    static constexpr int kMaxPushesInFlight = 32;
    // What the waiting pushes may take; past it the push waiting longest is dropped for the new
    // one. Some 25,000 pushes of a short message.
    static constexpr qint64 kMaxQueuedPushBytes = 16 * 1024 * 1024;

    // Each goes out when fewer than kMaxPushesInFlight are under way.
    void send(const NudgePushNotification& notification) { enqueue(notification); }
    void send(const TextMessagePushNotification& notification) { enqueue(notification); }
    void send(const CallPushNotification& notification) { enqueue(notification); }

    int queuedPushCount() const { return int(m_queuedPushes.size()); }
    qint64 queuedPushBytes() const { return m_queuedBytes; }
    int pushesInFlightCount() const { return int(m_pushesInFlight.size()); }

protected:
    // The device kind names the client's service in its warnings ("iOS", "Android").
    PushServiceClient(PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings,
        const QString& deviceKind);

    PushTokenManager* pushTokenManager() const { return m_pushTokenManager; }
    const PushServiceSettings& settings() const { return m_settings; }

    // Build the push's request and post it; the reply returned counts as under way.
    virtual QNetworkReply* start(const NudgePushNotification& notification) = 0;
    virtual QNetworkReply* start(const TextMessagePushNotification& notification) = 0;
    virtual QNetworkReply* start(const CallPushNotification& notification) = 0;

    // The body as indented JSON; the reply reaches onNetworkReplyFinished and deletes itself after.
    QNetworkReply* postJson(QNetworkRequest request, const QJsonObject& body);

    virtual void onNetworkReplyFinished(QNetworkReply* reply) = 0;
    void onSslErrors(const QList<QSslError>& errors);
    // A refusing service fails thousands of pushes a minute: their warnings pass at most once a
    // second, with the count of those held back.
    void warnOfFailedPush(const QString& text);

private:
    using Push = std::variant<NudgePushNotification, TextMessagePushNotification, CallPushNotification>;
    struct QueuedPush {
        Push push;
        qint64 handedOverMs;
        qint64 bytes;
        bool isResent;
    };
    struct PushInFlight {
        QNetworkReply* reply;
        // The time limit counts from the request's start.
        qint64 deadlineMs;
        // Kept to be sent again once if the service refuses it unprocessed.
        QueuedPush queued;
    };

    void enqueue(Push push);
    void onReplyFinished(QNetworkReply* reply);
    // Whether the service refused the request before processing it (a stream above the last one
    // a GOAWAY lets finish): then it goes again, once, on a new connection.
    bool resendsRefused(QNetworkReply* reply, QueuedPush queued);
    void startQueuedPushes();
    void dropOldestQueuedPush();
    void dropOverduePushes();
    void scheduleDeadlineCheck();
    // The connections of the current manager are never used again: its replies end with their
    // own streams, and it goes with the last of them.
    void renewNetworkAccessManager();
    void retireIfUnused(QNetworkAccessManager* manager);
    QNetworkAccessManager* makeNetworkAccessManager();

    QNetworkAccessManager* m_networkAccessManager;
    PushTokenManager* m_pushTokenManager;
    PushServiceSettings m_settings;
    QString m_deviceKind;
    std::deque<QueuedPush> m_queuedPushes;
    qint64 m_queuedBytes = 0;
    // In the order they started, which is the order of their deadlines.
    std::vector<PushInFlight> m_pushesInFlight;
    // Single shot, at the earliest deadline of what is held.
    QTimer* m_deadlineTimer;
    LogRateLimiter m_failureLog;
    LogRateLimiter m_sslErrorLog;
    LogRateLimiter m_queueFullLog;
    LogRateLimiter m_overdueLog;
    LogRateLimiter m_staleLog;
};

} // namespace push_notification_sender_impl
