#include "PushTestFixture.h"
#include "Sanitizers.h"
#include "TextMessagePushNotification.h"
#include "impl/ApnsClient.h"
#include "impl/FcmClient.h"

#include <QElapsedTimer>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

using push_notification_sender_impl::ApnsClient;
using push_notification_sender_impl::FcmClient;
using push_notification_sender_impl::PushServiceClient;
using push_notification_sender_impl::PushTokenManager;

namespace {

// A push service behind a middlebox that accepts the connection and then says nothing, or one
// that closes every connection as soon as it is accepted.
class MisbehavingService : public QTcpServer {
public:
    explicit MisbehavingService(bool closesAtOnce)
    {
        EXPECT_TRUE(listen(QHostAddress::LocalHost, 0));
        connect(this, &QTcpServer::newConnection, this, [this, closesAtOnce] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // A silent one stays open, a child of the server.
                if (closesAtOnce) {
                    socket->close();
                    socket->deleteLater();
                }
            }
        });
    }

    QString address() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }
};

// Ticks every 10 ms while it lives, keeps the longest gap between two ticks (how long the main
// thread served nobody else) and runs the probe at each tick.
class MainThreadWatch {
public:
    explicit MainThreadWatch(std::function<void()> probe = {})
        : m_probe(std::move(probe))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestGapMs = std::max(m_longestGapMs, m_sinceTick.restart());
            if (m_probe) {
                m_probe();
            }
        });
        m_sinceTick.start();
        m_timer.start(10);
    }

    qint64 longestGapMs() const { return m_longestGapMs; }

    // Generous: a freeze of seconds is the fault; the sanitizers slow everything down.
    static qint64 bound() { return builtWithSanitizers() ? 3000 : 500; }

private:
    std::function<void()> m_probe;
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestGapMs = 0;
};

// The warning lines that start with the text, and the lines they say were held back before
// them. Those held back after the last line are told only by the next one.
struct LimitedWarnings {
    int lines = 0;
    qint64 heldBack = 0;

    LimitedWarnings(const LogCapture& log, const QString& start)
    {
        static const QRegularExpression heldBackCount(QStringLiteral("\\((\\d+) more since the last such line\\)$"));
        for (const QString& text : log.texts(QtWarningMsg)) {
            if (text.startsWith(start)) {
                ++lines;
                heldBack += heldBackCount.match(text).captured(1).toLongLong();
            }
        }
    }

    // At least one line, and at most one a second over that time: none of the events was lost,
    // and the log did not grow with them.
    void expectRateLimited(qint64 overMs, qint64 events) const
    {
        EXPECT_GE(lines, 1);
        EXPECT_LE(lines, 1 + overMs / 1000);
        EXPECT_LE(lines + heldBack, events);
    }
};

TextMessagePushNotification boundsPush(ClientType clientType, int index)
{
    return TextMessagePushNotification { clientType, QStringLiteral("Alice"), QStringLiteral("Message %1").arg(index),
        QStringLiteral("device-%1").arg(index), 0, QByteArray::fromHex("a1b2"), 7, 8, index, false, QByteArray() };
}

// Apple's and Firebase's clients, which share the bounds.
struct ClientKind {
    ClientType clientType;
    QString deviceKind;
    QString failureWarning;
};

const ClientKind kClientKinds[] = {
    { ClientType::iOS, QStringLiteral("iOS"), QStringLiteral("Unable to send push notification to iOS device. ") },
    { ClientType::Android, QStringLiteral("Android"),
        QStringLiteral("Cannot send push notification to Android device: ") },
};

} // namespace

class PushServiceBoundsTest : public PushClientTest {
protected:
    // The client of that kind with every push service at the address.
    std::unique_ptr<PushServiceClient> makeClient(
        const ClientKind& kind, const QString& address, qint64 timeLimitMs = kPushTimeLimitMs)
    {
        PushServiceSettings settings = peerSettings();
        settings.apnsProductionAddress = settings.apnsDevelopmentAddress = settings.fcmAddress = address;
        settings.pushTimeLimitMs = timeLimitMs;
        if (kind.clientType == ClientType::iOS) {
            return std::make_unique<ApnsClient>(pushTokenManager(), nullptr, settings);
        }
        return std::make_unique<FcmClient>(pushTokenManager(), nullptr, settings);
    }

    static int heldPushes(const PushServiceClient& client)
    {
        return client.queuedPushCount() + client.pushesInFlightCount();
    }

    static constexpr int kFullLoad = PushServiceClient::kMaxPushesInFlight + PushServiceClient::kMaxQueuedPushes;
};

// A service that never answers holds no more than the bounds, whatever is handed over, and
// nothing once the time limit has passed; the main thread serves others all the while.
TEST_F(PushServiceBoundsTest, SilentServiceHoldsTheBoundsAndNothingAfterTheTimeLimit)
{
    constexpr qint64 kTimeLimitMs = 2000;
    constexpr int kBeyondBounds = 1000;
    for (const ClientKind& kind : kClientKinds) {
        SCOPED_TRACE(kind.deviceKind.toStdString());
        MisbehavingService service(false);
        auto client = makeClient(kind, service.address(), kTimeLimitMs);
        LogCapture log;
        int mostInFlight = 0;
        int mostQueued = 0;
        MainThreadWatch watch([&] {
            mostInFlight = std::max(mostInFlight, client->pushesInFlightCount());
            mostQueued = std::max(mostQueued, client->queuedPushCount());
        });
        QElapsedTimer sinceHandOver;
        sinceHandOver.start();
        for (int i = 0; i < kFullLoad + kBeyondBounds; ++i) {
            client->send(boundsPush(kind.clientType, i));
        }
        const qint64 handOverMs = sinceHandOver.elapsed();
        EXPECT_EQ(client->pushesInFlightCount(), PushServiceClient::kMaxPushesInFlight);
        EXPECT_EQ(client->queuedPushCount(), PushServiceClient::kMaxQueuedPushes);

        ASSERT_TRUE(runUntil([&] { return heldPushes(*client) == 0; }, 60000));
        EXPECT_GE(sinceHandOver.elapsed(), kTimeLimitMs);
        // The aborted requests are freed with their replies.
        EXPECT_TRUE(runUntil([&] { return client->findChildren<QNetworkReply*>().isEmpty(); }));
        EXPECT_LE(mostInFlight, PushServiceClient::kMaxPushesInFlight);
        EXPECT_LE(mostQueued, PushServiceClient::kMaxQueuedPushes);
        EXPECT_LT(watch.longestGapMs(), MainThreadWatch::bound());

        LimitedWarnings(log,
            QStringLiteral("4096 push notifications already wait to be sent to %1 devices; the oldest is dropped.")
                .arg(kind.deviceKind))
            .expectRateLimited(handOverMs, kBeyondBounds);
        LimitedWarnings(log,
            QStringLiteral("A push notification to an %1 device was not delivered within 2 s and is dropped.")
                .arg(kind.deviceKind))
            .expectRateLimited(sinceHandOver.elapsed(), kFullLoad);
        // What the time limit drops is not logged as a failure of the service.
        EXPECT_EQ(LimitedWarnings(log, kind.failureWarning).lines, 0);
    }
}

// 100,000 pushes due at once cost the hand-over a copy each: the event loop keeps turning, the
// oldest waiting are dropped, and the first and the newest go out as before.
TEST_F(PushServiceBoundsTest, BurstOfDuePushesKeepsTheEventLoopTurningAndDropsTheOldest)
{
    constexpr int kBurst = 100000;
    // Long enough for the slowest peer to take every push that is kept.
    auto client = makeClient(kClientKinds[0], s_developmentPeer->address(), 600000);
    QList<TextMessagePushNotification> burst;
    for (int i = 0; i < kBurst; ++i) {
        burst.append(boundsPush(ClientType::iOS, i));
    }
    LogCapture log;
    MainThreadWatch watch;
    QElapsedTimer handOver;
    handOver.start();
    for (const TextMessagePushNotification& push : std::as_const(burst)) {
        client->send(push);
    }
    const qint64 handOverMs = handOver.elapsed();
    EXPECT_EQ(heldPushes(*client), kFullLoad);
    ASSERT_TRUE(runUntil([&] { return heldPushes(*client) == 0; }, 300000));
    EXPECT_LT(watch.longestGapMs(), MainThreadWatch::bound());

    QSet<QString> expected;
    for (int i = 0; i < PushServiceClient::kMaxPushesInFlight; ++i) {
        expected.insert(QStringLiteral("/3/device/device-%1").arg(i));
    }
    for (int i = kBurst - PushServiceClient::kMaxQueuedPushes; i < kBurst; ++i) {
        expected.insert(QStringLiteral("/3/device/device-%1").arg(i));
    }
    QSet<QString> sent;
    for (const RecordedRequest& request : s_developmentPeer->requests()) {
        sent.insert(request.path);
    }
    EXPECT_EQ(sent.size(), kFullLoad);
    EXPECT_TRUE(sent == expected);
    LimitedWarnings(log, QStringLiteral("4096 push notifications already wait to be sent to iOS devices"))
        .expectRateLimited(handOverMs, kBurst - kFullLoad);
    EXPECT_EQ(LimitedWarnings(log, kClientKinds[0].failureWarning).lines, 0);
}

// Every push fails at once against a service that closes its connections or is not there: the
// failures are warned of at most once a second, with their count, and nothing stays held.
TEST_F(PushServiceBoundsTest, FailuresOfAClosingOrMissingServiceAreWarnedOfOnceASecond)
{
    constexpr int kPushes = 500;
    for (const bool isListening : { true, false }) {
        for (const ClientKind& kind : kClientKinds) {
            SCOPED_TRACE(
                testing::Message() << kind.deviceKind.toStdString() << (isListening ? " closing" : " missing"));
            MisbehavingService closing(true);
            auto client = makeClient(kind, isListening ? closing.address() : closedLocalAddress());
            LogCapture log;
            QElapsedTimer sinceHandOver;
            sinceHandOver.start();
            for (int i = 0; i < kPushes; ++i) {
                client->send(boundsPush(kind.clientType, i));
            }
            ASSERT_TRUE(runUntil([&] { return heldPushes(*client) == 0; }, 120000));
            LimitedWarnings(log, kind.failureWarning).expectRateLimited(sinceHandOver.elapsed(), kPushes);
            EXPECT_TRUE(runUntil([&] { return client->findChildren<QNetworkReply*>().isEmpty(); }));
        }
    }
}

// A push-token service that never answers has one request waiting, not one more per check, and
// that one is given up after the time limit as a failure.
TEST_F(PushServiceBoundsTest, TokenServiceThatNeverAnswersHasOneRequestUntilTheTimeLimit)
{
    MisbehavingService service(false);
    PushServiceSettings settings = peerSettings();
    settings.pushTokenServiceAddress = service.address();
    settings.pushTimeLimitMs = 1500;
    LogCapture log;
    PushTokenManager manager(engine(), nullptr, settings);
    const auto waitingRequests = [&] { return manager.findChildren<QNetworkReply*>().size(); };
    ASSERT_TRUE(runUntil([&] { return waitingRequests() == 1; }));
    manager.requestPushTokens();
    manager.onTimer();
    // A change of the options asks at the next turn of the event loop.
    setPushNotificationsEnabled(true);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(waitingRequests(), 1);

    ASSERT_TRUE(runUntil([&] { return log.contains(QStringLiteral("Can't access the pushtoken API at: \"")); }));
    EXPECT_TRUE(runUntil([&] { return waitingRequests() == 0; }));
    // The next check asks again.
    manager.onTimer();
    EXPECT_EQ(waitingRequests(), 1);
}

// The proxy configuration is asked for a push service once, not for every push, and its answer
// is used. (Qt asks nobody for loopback addresses: the service has a name, reached only through
// the proxy, which resolves it.)
TEST_F(PushServiceBoundsTest, ProxyIsLookedUpOncePerServiceAndUsed)
{
    class CountingProxyFactory : public QNetworkProxyFactory {
    public:
        QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
        {
            if (query.peerHostName() == QLatin1String("push.example")) {
                ++lookups;
            }
            return { proxy };
        }

        int lookups = 0;
        QNetworkProxy proxy;
    };
    // Owned by Qt; the default is back when the test ends.
    auto* factory = new CountingProxyFactory;
    const QUrl closedProxy(closedLocalAddress());
    factory->proxy = QNetworkProxy(QNetworkProxy::HttpProxy, closedProxy.host(), quint16(closedProxy.port()));
    QNetworkProxyFactory::setApplicationProxyFactory(factory);
    const auto restore = qScopeGuard([] { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); });

    for (const ClientKind& kind : kClientKinds) {
        SCOPED_TRACE(kind.deviceKind.toStdString());
        factory->lookups = 0;
        auto client = makeClient(kind, QStringLiteral("https://push.example"));
        LogCapture log;
        for (int i = 0; i < 5; ++i) {
            client->send(boundsPush(kind.clientType, i));
        }
        ASSERT_TRUE(runUntil([&] { return heldPushes(*client) == 0; }));
        EXPECT_EQ(factory->lookups, 1);
        const QStringList failures = log.texts(QtWarningMsg).filter(kind.failureWarning);
        ASSERT_FALSE(failures.isEmpty());
        EXPECT_TRUE(failures.first().contains(QStringLiteral("Proxy connection refused")))
            << failures.first().toStdString();
    }
}
