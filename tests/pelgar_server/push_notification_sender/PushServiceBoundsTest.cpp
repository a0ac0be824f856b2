#include "EventLoopWait.h"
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

// Ticks every 10 ms while it lives and runs the probe at each tick: the main thread served
// others whenever it ticks. (How long it went without is the benchmark's to measure.)
class MainThreadWatch {
public:
    explicit MainThreadWatch(std::function<void()> probe)
        : m_probe(std::move(probe))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_probe(); });
        m_timer.start(10);
    }

private:
    std::function<void()> m_probe;
    QTimer m_timer;
};

// At least one line, and at most one a second over that time, that together tell each event
// once: none was lost, and the log did not grow with them.
void expectRateLimited(const LogCapture& log, const QString& start, qint64 overMs, qint64 events)
{
    EXPECT_EQ(LimitedWarnings::toldOnceInterval(log, start, events), events) << start.toStdString();
    const LimitedWarnings warnings(log, start);
    EXPECT_GE(warnings.lines, 1);
    // The interval that ends after the last event tells it.
    EXPECT_LE(warnings.lines, 2 + overMs / 1000);
}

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
    std::unique_ptr<PushServiceClient> makeClient(const ClientKind& kind, const QString& address,
        qint64 timeLimitMs = kPushTimeLimitMs, qint64 maxWaitMs = kMaxPushWaitMs)
    {
        PushServiceSettings settings = peerSettings();
        settings.apnsProductionAddress = settings.apnsDevelopmentAddress = settings.fcmAddress = address;
        settings.pushTimeLimitMs = timeLimitMs;
        settings.maxPushWaitMs = maxWaitMs;
        if (kind.clientType == ClientType::iOS) {
            return std::make_unique<ApnsClient>(pushTokenManager(), nullptr, settings);
        }
        return std::make_unique<FcmClient>(pushTokenManager(), nullptr, settings);
    }

    static int heldPushes(const PushServiceClient& client)
    {
        return client.queuedPushCount() + client.pushesInFlightCount();
    }

    // The device each request went to, whichever service took it.
    static QString deviceOf(const RecordedRequest& request)
    {
        if (request.path.startsWith(QLatin1String("/3/device/"))) {
            return request.path.mid(10);
        }
        return jsonObject(request.body)
            .value(QLatin1String("message"))
            .toObject()
            .value(QLatin1String("token"))
            .toString();
    }

    static QString queueFullWarning(const ClientKind& kind)
    {
        return QStringLiteral("16 MiB of push notifications already wait to be sent to %1 devices; the oldest is "
                              "dropped.")
            .arg(kind.deviceKind);
    }
};

// A service that never answers holds no more than the memory bound waiting and 32 under way,
// whatever is handed over; what is under way is dropped after the time limit from its start,
// what waits after the staleness limit, and the warnings tell every push dropped once.
TEST_F(PushServiceBoundsTest, SilentServiceHoldsTheBoundsAndEveryDropIsToldOnce)
{
    constexpr qint64 kTimeLimitMs = 1000;
    constexpr qint64 kMaxWaitMs = 2500;
    // Past the memory bound of pushes this short.
    constexpr int kPushes = 60000;
    for (const ClientKind& kind : kClientKinds) {
        SCOPED_TRACE(kind.deviceKind.toStdString());
        MisbehavingService service(false);
        auto client = makeClient(kind, service.address(), kTimeLimitMs, kMaxWaitMs);
        LogCapture log;
        int mostInFlight = 0;
        qint64 mostQueuedBytes = 0;
        int ticksWhileHeld = 0;
        MainThreadWatch watch([&] {
            mostInFlight = std::max(mostInFlight, client->pushesInFlightCount());
            mostQueuedBytes = std::max(mostQueuedBytes, client->queuedPushBytes());
            ticksWhileHeld += heldPushes(*client) > 0 ? 1 : 0;
        });
        QElapsedTimer sinceHandOver;
        sinceHandOver.start();
        for (int i = 0; i < kPushes; ++i) {
            client->send(boundsPush(kind.clientType, i));
        }
        const qint64 handOverMs = sinceHandOver.elapsed();
        const int held = heldPushes(*client);
        EXPECT_EQ(client->pushesInFlightCount(), PushServiceClient::kMaxPushesInFlight);
        EXPECT_LE(client->queuedPushBytes(), PushServiceClient::kMaxQueuedPushBytes);
        EXPECT_LT(held, kPushes);

        ASSERT_TRUE(runUntil([&] { return heldPushes(*client) == 0; }, 60000));
        EXPECT_GE(sinceHandOver.elapsed(), kTimeLimitMs);
        // The aborted requests are freed with their replies.
        EXPECT_TRUE(runUntil([&] { return client->findChildren<QNetworkReply*>().isEmpty(); }));
        EXPECT_LE(mostInFlight, PushServiceClient::kMaxPushesInFlight);
        EXPECT_LE(mostQueuedBytes, PushServiceClient::kMaxQueuedPushBytes);
        EXPECT_GT(ticksWhileHeld, 0);

        expectRateLimited(log, queueFullWarning(kind), handOverMs, kPushes - held);
        const QString overdue
            = QStringLiteral("A push notification to an %1 device was not delivered within 1 s and is dropped.")
                  .arg(kind.deviceKind);
        const QString stale
            = QStringLiteral("A push notification to an %1 device waited 2.5 s to be sent and is dropped.")
                  .arg(kind.deviceKind);
        const auto limitsTold
            = [&] { return LimitedWarnings(log, overdue).told() + LimitedWarnings(log, stale).told(); };
        runUntil([&] { return limitsTold() >= held; }, kGenerousWaitMs);
        EXPECT_EQ(limitsTold(), held);
        EXPECT_GE(LimitedWarnings(log, overdue).told(), PushServiceClient::kMaxPushesInFlight);
        EXPECT_GE(LimitedWarnings(log, stale).lines, 1);
        // What the limits drop is not logged as a failure of the service.
        EXPECT_EQ(LimitedWarnings(log, kind.failureWarning).lines, 0);
    }
}

// The time limit runs from a request's start: a push that waited behind a hung wave longer than
// the limit still goes out when a place is free, and has its whole limit then.
TEST_F(PushServiceBoundsTest, TimeLimitCountsFromTheRequestsStart)
{
    constexpr qint64 kTimeLimitMs = 500;
    MisbehavingService service(false);
    auto client = makeClient(kClientKinds[0], service.address(), kTimeLimitMs);
    LogCapture log;
    for (int i = 0; i <= PushServiceClient::kMaxPushesInFlight; ++i) {
        client->send(boundsPush(ClientType::iOS, i));
    }
    EXPECT_EQ(client->queuedPushCount(), 1);
    ASSERT_TRUE(runUntil([&] { return client->pushesInFlightCount() == 1 && client->queuedPushCount() == 0; }));
    ASSERT_TRUE(runUntil([&] { return heldPushes(*client) == 0; }));
    EXPECT_EQ(LimitedWarnings::toldOnceInterval(log,
                  QStringLiteral("A push notification to an iOS device was not delivered within 0.5 s"),
                  PushServiceClient::kMaxPushesInFlight + 1),
        PushServiceClient::kMaxPushesInFlight + 1);
}

// A burst of 100,000 pushes due at once, past the memory bound: the event loop keeps turning
// while they go out, the oldest waiting are dropped, and the first and the newest go out as
// before. (How long the main thread is held is measured by the benchmark.)
TEST_F(PushServiceBoundsTest, BurstOfDuePushesKeepsTheEventLoopTurningAndDropsTheOldest)
{
    constexpr int kBurst = 100000;
    // Long texts: the bound is reached at a few thousand, which the peer takes quickly.
    const QString text(4000, QLatin1Char('x'));
    // Long enough for the slowest peer to take every push that is kept.
    auto client = makeClient(kClientKinds[0], s_developmentPeer->address(), 600000, 600000);
    QList<TextMessagePushNotification> burst;
    for (int i = 0; i < kBurst; ++i) {
        burst.append(boundsPush(ClientType::iOS, i));
        burst.last().body = text;
    }
    LogCapture log;
    int ticksWhileSending = 0;
    MainThreadWatch watch([&] { ticksWhileSending += heldPushes(*client) > 0 ? 1 : 0; });
    QElapsedTimer handOver;
    handOver.start();
    for (const TextMessagePushNotification& push : std::as_const(burst)) {
        client->send(push);
    }
    const qint64 handOverMs = handOver.elapsed();
    const int kept = client->queuedPushCount();
    EXPECT_LE(client->queuedPushBytes(), PushServiceClient::kMaxQueuedPushBytes);
    EXPECT_EQ(client->pushesInFlightCount(), PushServiceClient::kMaxPushesInFlight);
    ASSERT_TRUE(runUntil([&] { return heldPushes(*client) == 0; }, 300000));
    EXPECT_GT(ticksWhileSending, 0);

    QSet<QString> expected;
    for (int i = 0; i < PushServiceClient::kMaxPushesInFlight; ++i) {
        expected.insert(QStringLiteral("device-%1").arg(i));
    }
    for (int i = kBurst - kept; i < kBurst; ++i) {
        expected.insert(QStringLiteral("device-%1").arg(i));
    }
    QSet<QString> sent;
    for (const RecordedRequest& request : s_developmentPeer->requests()) {
        sent.insert(deviceOf(request));
    }
    EXPECT_EQ(sent.size(), PushServiceClient::kMaxPushesInFlight + kept);
    EXPECT_TRUE(sent == expected);
    expectRateLimited(
        log, queueFullWarning(kClientKinds[0]), handOverMs, kBurst - PushServiceClient::kMaxPushesInFlight - kept);
    EXPECT_EQ(LimitedWarnings(log, kClientKinds[0].failureWarning).lines, 0);
}

// A service that ends its connections gracefully now and then (a GOAWAY after every hundred answers):
// the pushes it refused unprocessed go again on a new connection, each arrives once, nothing is
// warned of, and Qt's line per refused stream stays out of the log.
TEST_F(PushServiceBoundsTest, PushesRefusedByAGoawayGoAgainOnANewConnection)
{
    constexpr int kPushes = 450;
    TestPushPeer peer(
        TestPushPeer::Http2ServiceWithGoaway, TestCertificateAuthority::instance(QStringLiteral("Push Test CA")));
    ASSERT_TRUE(peer.isRunning());
    for (const ClientKind& kind : kClientKinds) {
        SCOPED_TRACE(kind.deviceKind.toStdString());
        peer.clearRequests();
        auto client = makeClient(kind, peer.address());
        LogCapture log;
        for (int i = 0; i < kPushes; ++i) {
            client->send(boundsPush(kind.clientType, i));
        }
        ASSERT_TRUE(runUntil([&] { return heldPushes(*client) == 0; }, 120000));
        QMap<QString, int> arrivals;
        for (const RecordedRequest& request : peer.requests()) {
            ++arrivals[deviceOf(request)];
        }
        EXPECT_EQ(arrivals.size(), kPushes);
        for (auto it = arrivals.cbegin(); it != arrivals.cend(); ++it) {
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        }
        EXPECT_EQ(LimitedWarnings(log, kind.failureWarning).lines, 0) << log.texts().join('\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("finished with error")));
        // The old connections' managers go with their last replies.
        EXPECT_TRUE(runUntil([&] { return client->findChildren<QNetworkAccessManager*>().size() == 1; }));
    }
    EXPECT_TRUE(peer.diagnostics().contains("streams refused")) << peer.diagnostics().toStdString();
}

// Every push fails at once against a service that closes its connections or is not there: the
// failures are warned of at most once a second, each told once, and nothing stays held.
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
            expectRateLimited(log, kind.failureWarning, sinceHandOver.elapsed(), kPushes);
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
