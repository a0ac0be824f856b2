// Push notifications handed to the sender all at once while the push services misbehave, in
// process. The services are peers on a loopback address, on a thread of their own: a listener
// that accepts and never says a word (a middlebox that swallows the TLS handshake), one that
// closes every connection at once, and a port where nothing listens. Half the pushes go to
// Android devices, half to iOS devices. Built on an earlier revision, the program gives the
// figures to compare with (BM_ProxyLookup aside, which needs the push clients' proxy factory).
//
// Per run, over the hand-over and the window after it (--window_s, 40 s: longer than the time a
// push may take):
//   handover_ms       how long the hand-over held the main thread
//   max_gap_ms        the longest gap between ticks of a 10 ms timer (how long the event loop
//                     stopped serving anybody else)
//   peak_replies      the most network replies the sender held at one sample (every 250 ms);
//                     a finished reply counts until it is deleted
//   end_replies       the replies it still held when the window closed
//   rss_growth_MiB    growth of the peak resident memory over the run
//   warning_lines     warning lines logged
// Beside it, BM_ProxyLookup: what the main thread spends on each request's question for its
// proxy, asked of the system's configuration (Qt waits for libproxy's thread to answer) and of
// the push clients' factory, which asks once per host and keeps the answer.
//
// The peers are named by this machine's host name, which must resolve to a loopback address
// (Debian's /etc/hosts has it so), or by --peer_host: Qt asks no proxy configuration for
// "localhost" or a loopback address, and would skip the lookup that the real services' names
// cost.
//
// How long a burst of due pushes holds the main thread is measured here, not in the tests, where
// it depends on the machine's load: --pushes=100000 hands over a burst past the memory bound of
// the waiting pushes (handover_ms, max_gap_ms).
//
// Flags: --window_s=N (40), --pushes=N,N (1000,10000), --peer_host=NAME.
#include "Engine.h"
#include "PeakRss.h"
#include "PushNotificationSender.h"
#include "PushServiceSettings.h"
#include "TextMessagePushNotification.h"
#include "engine_impl/EngineImpl.h"
#include "impl/CachingProxyFactory.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int g_windowSeconds = 40;
// The peers' host name: one that resolves to a loopback address but is neither "localhost" nor
// an address, for which Qt would ask no proxy configuration at all, unlike for the real services.
QString g_peerHostName;
// The loopback address the name resolves to, where the peers listen.
quint32 g_peerAddress = INADDR_LOOPBACK;
std::vector<int> g_pushCounts { 1000, 10000 };

std::atomic<qint64> g_warningLines { 0 };

// Counts warnings; nothing reaches the console, which would be a cost of its own.
void countingMessageHandler(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type == QtWarningMsg) {
        ++g_warningLines;
    }
}

enum class PeerKind { Silent, Closing, Refusing };

const char* peerName(PeerKind kind)
{
    switch (kind) {
    case PeerKind::Silent:
        return "silent";
    case PeerKind::Closing:
        return "closing";
    case PeerKind::Refusing:
        return "refusing";
    }
    return "";
}

// A push service that misbehaves, on 127.0.0.1; its sockets live on a thread of its own.
class MisbehavingPeer {
public:
    explicit MisbehavingPeer(PeerKind kind)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(g_peerAddress);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        m_port = ntohs(address.sin_port);
        if (kind == PeerKind::Refusing) {
            ::close(m_listener);
            m_listener = -1;
            return;
        }
        ::listen(m_listener, 4096);
        m_thread = std::thread([this, kind] { serve(kind == PeerKind::Closing); });
    }

    ~MisbehavingPeer()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (const int fd : m_held) {
            ::close(fd);
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }

    QString address() const { return QStringLiteral("https://%1:%2").arg(g_peerHostName).arg(m_port); }

private:
    void serve(bool closesAtOnce)
    {
        while (!m_stop) {
            pollfd listener { m_listener, POLLIN, 0 };
            if (::poll(&listener, 1, 100) <= 0) {
                continue;
            }
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            if (closesAtOnce) {
                ::close(fd);
            } else {
                m_held.push_back(fd);
            }
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop { false };
    std::vector<int> m_held;
    std::thread m_thread;
};

TextMessagePushNotification benchPush(int index)
{
    return TextMessagePushNotification { index % 2 == 0 ? ClientType::Android : ClientType::iOS,
        QStringLiteral("Alice Example"), QStringLiteral("Message text number %1 of the burst").arg(index),
        QStringLiteral("device-token-%1").arg(index), 0, QByteArray::fromHex("a1b2c3d4"), 7, 8, index, true,
        QByteArray() };
}

int heldReplies(const QObject* sender)
{
    return int(sender->findChildren<QNetworkReply*>().size());
}

void BM_PushBurst(benchmark::State& state)
{
    const auto kind = PeerKind(state.range(0));
    const int pushes = int(state.range(1));
    QTemporaryDir dir;
    for (auto _ : state) {
        MisbehavingPeer peer(kind);
        MisbehavingPeer tokenService(PeerKind::Refusing);
        PushServiceSettings settings;
        settings.pushTokenServiceAddress = tokenService.address();
        settings.apnsProductionAddress = peer.address();
        settings.apnsDevelopmentAddress = peer.address();
        settings.fcmAddress = peer.address();
        // Over the storage cache, as in the server: the sender reads the push option for every push.
        engine_impl::EngineImpl engine(
            createStorageCache(new StorageImpl(dir.filePath(QStringLiteral("pelgar.db")), nullptr), nullptr), nullptr);
        QObject parent;
        PushNotificationSender* sender = PushNotificationSender::create(&engine, &parent, settings);
        QCoreApplication::processEvents();

        g_warningLines = 0;
        resetPeakRss();
        const qint64 rssBefore = peakRssKiB();
        QElapsedTimer sinceTick;
        qint64 maxGapMs = 0;
        int peakReplies = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] { maxGapMs = std::max(maxGapMs, sinceTick.restart()); });
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peakReplies = std::max(peakReplies, heldReplies(sender)); });
        ticker.start(10);
        sampler.start(250);
        sinceTick.start();

        QElapsedTimer handover;
        handover.start();
        for (int i = 0; i < pushes; ++i) {
            sender->sendTextMessageNotification(benchPush(i));
        }
        const qint64 handoverMs = handover.elapsed();
        peakReplies = std::max(peakReplies, heldReplies(sender));

        QEventLoop window;
        QTimer::singleShot(g_windowSeconds * 1000, &window, &QEventLoop::quit);
        window.exec();
        ticker.stop();
        sampler.stop();
        const int endReplies = heldReplies(sender);
        state.SetIterationTime(double(handoverMs) / 1000);
        state.counters["handover_ms"] = double(handoverMs);
        state.counters["max_gap_ms"] = double(maxGapMs);
        state.counters["peak_replies"] = peakReplies;
        state.counters["end_replies"] = endReplies;
        state.counters["rss_growth_MiB"] = double(peakRssKiB() - rssBefore) / 1024;
        state.counters["warning_lines"] = double(g_warningLines);
        delete sender;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.SetLabel(std::string(peerName(kind)) + " service");
}

// The proxy configuration's answer for a push service's address alone: asked of the system
// each time (0), or through the push clients' factory, which keeps it (1).
void BM_ProxyLookup(benchmark::State& state)
{
    push_notification_sender_impl::CachingProxyFactory factory;
    const QNetworkProxyQuery query(QUrl(QStringLiteral("https://%1:443/3/device/token").arg(g_peerHostName)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            state.range(0) == 0 ? QNetworkProxyFactory::proxyForQuery(query) : factory.queryProxy(query));
    }
}

bool takeFlag(const char* argument, const char* name, std::string* value)
{
    const size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') {
        return false;
    }
    *value = argument + length + 1;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.6.1.25092914"));
    qInstallMessageHandler(countingMessageHandler);
    g_peerHostName = QHostInfo::localHostName();
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string value;
        if (takeFlag(argv[i], "--window_s", &value)) {
            g_windowSeconds = std::stoi(value);
        } else if (takeFlag(argv[i], "--peer_host", &value)) {
            g_peerHostName = QString::fromStdString(value);
        } else if (takeFlag(argv[i], "--pushes", &value)) {
            g_pushCounts.clear();
            for (size_t start = 0; start <= value.size();) {
                const size_t comma = std::min(value.find(',', start), value.size());
                g_pushCounts.push_back(std::stoi(value.substr(start, comma - start)));
                start = comma + 1;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    const QList<QHostAddress> resolved = QHostInfo::fromName(g_peerHostName).addresses();
    const auto loopback = std::find_if(resolved.begin(), resolved.end(), [](const QHostAddress& address) {
        return address.isLoopback() && address.protocol() == QHostAddress::IPv4Protocol;
    });
    if (loopback == resolved.end()) {
        std::fprintf(stderr, "%s does not resolve to an IPv4 loopback address; name another with --peer_host\n",
            qPrintable(g_peerHostName));
        return 1;
    }
    g_peerAddress = loopback->toIPv4Address();
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) {
        return 1;
    }
    for (const int pushes : g_pushCounts) {
        for (const PeerKind kind : { PeerKind::Silent, PeerKind::Closing, PeerKind::Refusing }) {
            benchmark::RegisterBenchmark("BM_PushBurst", BM_PushBurst)
                ->Args({ int(kind), pushes })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("BM_ProxyLookup", BM_ProxyLookup)->Arg(0)->Arg(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
