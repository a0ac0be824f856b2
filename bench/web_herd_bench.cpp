// A room's web members all reading again at once on the real executable, beside the same room's
// native members synchronising: a child process over a fresh storage where a public room holds N
// members and 1,000 of their messages (PELGAR_BENCH_MESSAGES). Each web member logs in through the
// API, opens its events channel and keeps one keep-alive HTTPS connection (opened again when the
// server has closed it), and at every frame does what the web client does: GET /api/v1/rooms and the
// room's latest page (GET /api/v1/rooms/R/messages?direction=back&limit=50), once more when frames
// came meanwhile. The members are served by PELGAR_BENCH_CLIENT_THREADS threads (4). Meanwhile
// carol, in no room, asks natively for a user record every 100 ms and through the web API for her
// rooms every 200 ms, each from a thread of its own. Side by side in one run, for N = 200 and
// N = 2,000, each change in turn:
//   rename: the administrator renames the room;
//   marks: one member marks 65 of the messages read;
//   clearing: the administrator clears the room's history.
// Reported for each, web and native: the time until the change is answered, the time from the
// answer until the last member told is done, the server's CPU (the whole process and its main
// thread), carol's longest and median waits, the longest "Freeze for" the server logged; for the web, the
// re-reads made, the answers that were not 200, and the events channels the server closed; and the
// web members' last time over the native members'.
// The native members synchronise as in the sync herd's benchmark (SyncHerdSupport.h).
#include "EventsChannelCrowd.h"
#include "SyncHerdSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace sync_herd;

constexpr quint16 kClearChatHistoryRequest = 360;
constexpr quint16 kClearChatHistoryResponse = 361;
constexpr int kWebInFlight = 16;
constexpr int kOpenAttempts = 5;
constexpr int kNativeColleaguePauseMs = 100;
constexpr int kWebColleaguePauseMs = 200;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void raiseToMax(std::atomic<qint64>* value, qint64 candidate)
{
    qint64 held = value->load();
    while (candidate > held && !value->compare_exchange_weak(held, candidate)) { }
}

QByteArray getRequest(const QByteArray& path, const QByteArray& session)
{
    return events_crowd::httpRequest("GET", path, "Cookie: PelgarUserSessionId=" + session + "\r\n");
}

// One answer off the front of a keep-alive connection's bytes: its status, or 0 while incomplete.
int takeAnswer(QByteArray* input)
{
    const qsizetype end = input->indexOf("\r\n\r\n");
    if (end < 0) {
        return 0;
    }
    const QByteArray head = input->left(end).toLower();
    const qsizetype at = head.indexOf("\r\ncontent-length: ");
    const qint64 length = at < 0 ? 0 : head.mid(at + 18, head.indexOf("\r\n", at + 18) - at - 18).toLongLong();
    if (input->size() < end + 4 + length) {
        return 0;
    }
    const int status = head.mid(9, 3).toInt();
    input->remove(0, end + 4 + length);
    return status > 0 ? status : -1;
}

// Says on the standard error where a run stopped; false.
bool failed(const char* what)
{
    std::fprintf(stderr, "web herd: %s\n", what);
    return false;
}

struct Figures {
    double answerMs = -1;
    double lastMemberMs = -1;
    double serverCpuS = 0;
    double mainThreadCpuS = 0;
    double nativeColleagueWaitMs = 0;
    double webColleagueWaitMs = 0;
    double nativeColleagueMedianWaitMs = 0;
    double webColleagueMedianWaitMs = 0;
    double freezeMs = 0;
    double rereads = 0;
    double failures = 0;
    double channelsClosed = 0;
};

struct Run {
    Figures rename;
    Figures marks;
    Figures clearing;
};

// A web member: its events channel, its keep-alive connection, and where its re-read stands.
struct WebMember {
    QByteArray session;
    std::unique_ptr<QWebSocket> channel;
    std::unique_ptr<QSslSocket> http;
    QByteArray sessionTicket;
    QByteArray input;
    // The request on the way, empty when none is.
    QByteArray pending;
    bool isOpen = false;
    bool isBusy = false;
    bool isWanted = false;
    bool isTouched = false;
    bool isAwaitingRooms = false;
    int openAttempts = 0;
};

// Members of the herd served by one thread's event loop; what the benchmark reads of them is
// counted in atomics.
class WebShard : public QObject {
public:
    WebShard(quint16 port, const QList<QByteArray>& sessions, const QByteArray& pagePath)
        : m_port(port)
        , m_pagePath(pagePath)
    {
        for (const QByteArray& session : sessions) {
            m_members.push_back(std::make_unique<WebMember>());
            m_members.back()->session = session;
        }
    }

    // On the shard's thread.
    void open()
    {
        for (int i = 0; i < kWebInFlight; ++i) {
            openNext();
        }
    }
    void startPhase()
    {
        for (const std::unique_ptr<WebMember>& member : m_members) {
            member->isTouched = false;
        }
        touched = 0;
        lastDoneNs = 0;
        rereads = 0;
        failures = 0;
        m_isCounting = true;
    }
    // Every member reads its rooms and its room's page once, as the web client does when it
    // opens: its connection and TLS session are the server's from then on.
    void readAll()
    {
        for (const std::unique_ptr<WebMember>& member : m_members) {
            if (!member->isBusy) {
                member->isBusy = true;
                ++busy;
                reread(member.get());
            }
        }
    }
    void close()
    {
        m_isCounting = false;
        for (const std::unique_ptr<WebMember>& member : m_members) {
            if (member->channel) {
                member->channel->disconnect();
                member->channel->abort();
            }
            if (member->http) {
                member->http->disconnect();
                member->http->abort();
            }
        }
        m_members.clear();
    }

    int size() const { return int(m_members.size()); }

    std::atomic<int> opened { 0 };
    std::atomic<int> closed { 0 };
    std::atomic<int> touched { 0 };
    std::atomic<int> busy { 0 };
    std::atomic<int> rereads { 0 };
    std::atomic<int> failures { 0 };
    std::atomic<qint64> lastDoneNs { 0 };

private:
    void openNext()
    {
        if (m_next < int(m_members.size())) {
            openChannel(m_members.at(size_t(m_next++)).get());
        }
    }

    // A channel refused before it opened (a handshake cut short while the server is busy) is
    // opened again a little later, as a browser would.
    void openChannel(WebMember* member)
    {
        if (member->channel) {
            member->channel->disconnect();
            member->channel.release()->deleteLater();
        }
        member->channel = events_crowd::openEventsChannel(m_port, member->session);
        QObject::connect(member->channel.get(), &QWebSocket::connected, this, [this, member] {
            member->isOpen = true;
            ++opened;
            openNext();
        });
        QObject::connect(member->channel.get(), &QWebSocket::disconnected, this, [this, member] {
            if (member->isOpen) {
                ++closed;
            } else if (++member->openAttempts < kOpenAttempts) {
                QTimer::singleShot(500, this, [this, member] { openChannel(member); });
            } else {
                openNext();
            }
        });
        QObject::connect(member->channel.get(), &QWebSocket::textMessageReceived, this,
            [this, member](const QString&) { onFrame(member); });
    }

    void onFrame(WebMember* member)
    {
        if (!m_isCounting) {
            return;
        }
        if (!member->isTouched) {
            member->isTouched = true;
            ++touched;
        }
        if (member->isBusy) {
            member->isWanted = true;
            return;
        }
        member->isBusy = true;
        ++busy;
        reread(member);
    }

    void reread(WebMember* member)
    {
        ++rereads;
        member->isAwaitingRooms = true;
        send(member, getRequest("/api/v1/rooms", member->session));
    }

    void send(WebMember* member, const QByteArray& request)
    {
        member->pending = request;
        if (member->http && member->http->state() == QAbstractSocket::ConnectedState && member->http->isEncrypted()) {
            member->http->write(request);
            return;
        }
        connectHttp(member);
    }

    // The server closes a connection idle for its keep-alive time: a new one is made as a browser
    // makes it, and what was on the way goes again.
    void connectHttp(WebMember* member)
    {
        if (member->http) {
            member->http->disconnect();
            member->http.release()->deleteLater();
        }
        member->input.clear();
        member->http = std::make_unique<QSslSocket>();
        QSslSocket* socket = member->http.get();
        // Resumed from the session of the last connection, as a browser does: no full handshake.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        configuration.setSessionTicket(member->sessionTicket);
        socket->setSslConfiguration(configuration);
        const auto keepTicket = [member, socket] {
            if (!socket->sslConfiguration().sessionTicket().isEmpty()) {
                member->sessionTicket = socket->sslConfiguration().sessionTicket();
            }
        };
        QObject::connect(socket, &QSslSocket::newSessionTicketReceived, this, keepTicket);
        QObject::connect(socket, &QSslSocket::encrypted, this, [member, socket, keepTicket] {
            keepTicket();
            if (!member->pending.isEmpty()) {
                socket->write(member->pending);
            }
        });
        QObject::connect(socket, &QSslSocket::readyRead, this, [this, member] { onAnswer(member); });
        QObject::connect(socket, &QSslSocket::disconnected, this, [this, member] {
            if (!member->pending.isEmpty()) {
                QMetaObject::invokeMethod(
                    this, [this, member] { connectHttp(member); }, Qt::QueuedConnection);
            }
        });
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    }

    void onAnswer(WebMember* member)
    {
        member->input += member->http->readAll();
        for (int status = takeAnswer(&member->input); status != 0; status = takeAnswer(&member->input)) {
            if (member->pending.isEmpty()) {
                continue;
            }
            member->pending.clear();
            if (status != 200) {
                ++failures;
            }
            if (member->isAwaitingRooms) {
                member->isAwaitingRooms = false;
                send(member, getRequest(m_pagePath, member->session));
            } else if (member->isWanted) {
                member->isWanted = false;
                reread(member);
            } else {
                member->isBusy = false;
                --busy;
                raiseToMax(&lastDoneNs, nowNs());
            }
        }
    }

    const quint16 m_port;
    const QByteArray m_pagePath;
    std::vector<std::unique_ptr<WebMember>> m_members;
    int m_next = 0;
    bool m_isCounting = false;
};

// The web herd: its shards, each on a thread of its own.
class WebHerd {
public:
    WebHerd(quint16 port, const QList<QByteArray>& sessions, const QByteArray& pagePath, int threads)
    {
        const qsizetype share = (sessions.size() + threads - 1) / threads;
        for (qsizetype first = 0; first < sessions.size(); first += share) {
            auto thread = std::make_unique<QThread>();
            auto shard = std::make_unique<WebShard>(port, sessions.mid(first, share), pagePath);
            shard->moveToThread(thread.get());
            thread->start();
            m_shards.push_back(std::move(shard));
            m_threads.push_back(std::move(thread));
        }
        forEachShard([](WebShard* shard) { shard->open(); });
    }
    ~WebHerd()
    {
        forEachShard([](WebShard* shard) { shard->close(); });
        for (size_t i = 0; i < m_threads.size(); ++i) {
            m_threads[i]->quit();
            m_threads[i]->wait();
        }
    }

    template <typename Figure> int sum(Figure figure) const
    {
        int total = 0;
        for (const std::unique_ptr<WebShard>& shard : m_shards) {
            total += figure(*shard);
        }
        return total;
    }
    int members() const
    {
        return sum([](const WebShard& shard) { return shard.size(); });
    }
    int opened() const
    {
        return sum([](const WebShard& shard) { return shard.opened.load(); });
    }
    int closed() const
    {
        return sum([](const WebShard& shard) { return shard.closed.load(); });
    }
    bool allDone() const
    {
        return sum([](const WebShard& shard) { return shard.touched.load(); }) == members()
            && sum([](const WebShard& shard) { return shard.busy.load(); }) == 0;
    }
    bool noneBusy() const
    {
        return sum([](const WebShard& shard) { return shard.busy.load(); }) == 0;
    }
    // A closed channel is reported among the figures; the member reads again at its next frame.
    bool hasLost() const { return false; }
    qint64 lastDoneNs() const
    {
        qint64 last = 0;
        for (const std::unique_ptr<WebShard>& shard : m_shards) {
            last = std::max(last, shard->lastDoneNs.load());
        }
        return last;
    }
    void startPhase()
    {
        forEachShard([](WebShard* shard) { shard->startPhase(); });
    }
    void readAll()
    {
        forEachShard([](WebShard* shard) { shard->readAll(); });
    }
    void addPhaseFigures(Figures* figures) const
    {
        figures->rereads = sum([](const WebShard& shard) { return shard.rereads.load(); });
        figures->failures = sum([](const WebShard& shard) { return shard.failures.load(); });
        figures->channelsClosed = closed();
    }

private:
    template <typename Step> void forEachShard(Step step)
    {
        for (const std::unique_ptr<WebShard>& shard : m_shards) {
            QMetaObject::invokeMethod(
                shard.get(), [raw = shard.get(), step] { step(raw); }, Qt::BlockingQueuedConnection);
        }
    }

    std::vector<std::unique_ptr<QThread>> m_threads;
    std::vector<std::unique_ptr<WebShard>> m_shards;
};

// Carol through the web API on a thread of her own: her rooms on one keep-alive connection, a
// pause after each answer; the longest and the median wait since the last reading.
class WebColleague : public native_crowd::ColleagueThread {
public:
    WebColleague(quint16 port, const QByteArray& session, int pauseMs)
    {
        start([=, this] { run(port, session, pauseMs); });
    }
    ~WebColleague() { stop(); }

private:
    void run(quint16 port, const QByteArray& session, int pauseMs)
    {
        const QByteArray request = getRequest("/api/v1/rooms", session);
        std::unique_ptr<QSslSocket> socket;
        QByteArray input;
        while (!isStopping()) {
            const qint64 startNs = nowNs();
            if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
                socket = std::make_unique<QSslSocket>();
                socket->setPeerVerifyMode(QSslSocket::VerifyNone);
                socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
                input.clear();
                if (!socket->waitForEncrypted(kPhaseTimeoutMs)) {
                    m_hasFailed = true;
                    return;
                }
            }
            socket->write(request);
            int status = 0;
            while (status == 0 && !isStopping()) {
                if (!socket->waitForReadyRead(kPhaseTimeoutMs)) {
                    break;
                }
                input += socket->readAll();
                status = takeAnswer(&input);
            }
            if (status == 0) {
                // Closed by the server under the request: asked again.
                socket.reset();
                continue;
            }
            if (status != 200) {
                m_hasFailed = true;
                return;
            }
            m_isIn = true;
            recordWait(nowNs() - startNs);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
};

// The colleagues both; the server's counters around a change.
class Observation {
public:
    Observation(ServerChildProcess& server, Colleague& native, WebColleague& web)
        : m_server(server)
        , m_native(native)
        , m_web(web)
    {
        serveFor(1000);
        server.forgetFreezes();
        native.takeLongestWaitMs();
        native.takeMedianWaitMs();
        web.takeLongestWaitMs();
        web.takeMedianWaitMs();
        m_stat = QStringLiteral("/proc/%1/stat").arg(server.processId());
        m_mainStat = QStringLiteral("/proc/%1/task/%1/stat").arg(server.processId());
        m_cpuBefore = cpuSecondsOf(m_stat);
        m_mainBefore = cpuSecondsOf(m_mainStat);
    }

    void finish(Figures* figures, qint64 sentNs, qint64 answeredNs, qint64 lastDoneNs)
    {
        figures->answerMs = double(answeredNs - sentNs) / 1e6;
        figures->lastMemberMs = double(std::max(lastDoneNs, answeredNs) - answeredNs) / 1e6;
        figures->serverCpuS = cpuSecondsOf(m_stat) - m_cpuBefore;
        figures->mainThreadCpuS = cpuSecondsOf(m_mainStat) - m_mainBefore;
        figures->nativeColleagueWaitMs = m_native.takeLongestWaitMs();
        figures->webColleagueWaitMs = m_web.takeLongestWaitMs();
        figures->nativeColleagueMedianWaitMs = m_native.takeMedianWaitMs();
        figures->webColleagueMedianWaitMs = m_web.takeMedianWaitMs();
        serveFor(500);
        figures->freezeMs = double(m_server.longestFreezeMsec());
    }

private:
    ServerChildProcess& m_server;
    Colleague& m_native;
    WebColleague& m_web;
    QString m_stat;
    QString m_mainStat;
    double m_cpuBefore = 0;
    double m_mainBefore = 0;
};

// The change is sent by the client given; the figures once every member told is done, a second
// and a half after which nobody is still reading.
template <typename Herd>
Figures measure(ServerChildProcess& server, Herd& herd, Colleague& native, WebColleague& web,
    raw_protocol::Client& sender, quint16 type, const Items& body, quint16 answerType)
{
    Observation observation(server, native, web);
    // For whoever profiles the server: when each change goes, on the wall clock.
    std::fprintf(stderr, "herd: change %d sent at %s\n", int(type),
        qPrintable(QDateTime::currentDateTime().toString(Qt::ISODateWithMs)));
    herd.startPhase();
    Figures figures;
    const qint64 sentNs = nowNs();
    sender.send(type, body);
    qint64 answeredNs = 0;
    const bool hasEnded = serveUntil(
        [&] {
            if (answeredNs == 0 && sender.hasReceived(answerType)) {
                answeredNs = nowNs();
            }
            return herd.hasLost() || (answeredNs > 0 && herd.allDone());
        },
        kPhaseTimeoutMs);
    if (!hasEnded || herd.hasLost()) {
        return figures;
    }
    serveFor(1500);
    if (!serveUntil([&] { return herd.noneBusy(); }, kPhaseTimeoutMs)) {
        return figures;
    }
    observation.finish(&figures, sentNs, answeredNs, herd.lastDoneNs());
    herd.addPhaseFigures(&figures);
    return figures;
}

// The three changes on a server of its own, by whichever herd is given.
template <typename Herd, typename Start> bool runChanges(int members, int messages, const Start& start, Run* run)
{
    Database database;
    ServerChildProcess server([&](Engine& engine) { fill(engine, members, messages, &database); });
    if (server.port() == 0) {
        return failed("the server did not start");
    }
    std::unique_ptr<raw_protocol::Client> boss = logIn(server.port(), QStringLiteral("boss"), kPassword);
    std::unique_ptr<raw_protocol::Client> marker = logIn(server.port(), memberName(0), kPassword);
    const QList<QByteArray> carol = events_crowd::webLogins(server.port(), { QStringLiteral("carol") });
    if (!boss || !marker || carol.size() != 1) {
        return failed("a login failed");
    }
    QTimer pings;
    QObject::connect(&pings, &QTimer::timeout, [&] {
        for (raw_protocol::Client* client : { boss.get(), marker.get() }) {
            client->send(kPingRequest, Items().int32(3).int64(1).int16(0));
        }
    });
    pings.start(kPingIntervalMs);
    std::unique_ptr<Herd> herd = start(server.port(), database);
    if (!herd) {
        return failed("the herd did not come in");
    }
    Colleague native(server.port(), QStringLiteral("carol"), kPassword, kNativeColleaguePauseMs, kPhaseTimeoutMs);
    WebColleague web(server.port(), carol.first(), kWebColleaguePauseMs);
    if (!serveUntil([&] { return (native.isIn() && web.isIn()) || native.hasFailed() || web.hasFailed(); }, 60000)
        || native.hasFailed() || web.hasFailed()) {
        return failed("a colleague failed");
    }
    const auto change = [&](raw_protocol::Client& sender, quint16 type, const Items& body, quint16 answerType) {
        return measure(server, *herd, native, web, sender, type, body, answerType);
    };
    run->rename = change(*boss, kRenamePublicRoomRequest,
        Items().int32(12).int64(database.roomId).string(QStringLiteral("Herd renamed")), kRenamePublicRoomResponse);
    run->marks = change(*marker, kSetTextMessagesReadTimestampsRequest,
        Items().int32(14).int64List(database.messageIds.mid(0, kReadMarks)).int64List({}),
        kSetTextMessagesReadTimestampsResponse);
    run->clearing = change(*boss, kClearChatHistoryRequest,
        Items().int32(15).int64(database.roomId).int64(0).int64(0).int64(0), kClearChatHistoryResponse);
    return (run->rename.answerMs >= 0 && run->marks.answerMs >= 0 && run->clearing.answerMs >= 0)
        || failed("a change was not done in time");
}

// The native members, as the sync herd's benchmark drives them, with the web herd's interface.
class NativeHerd {
public:
    NativeHerd(quint16 port, int members)
        : m_herd(port, members, &m_clock)
    {
        m_clock.start();
        m_clockStartNs = nowNs();
    }

    bool logIn()
    {
        m_herd.logIn();
        if (!serveUntil([&] { return m_herd.allIn(); }, kPhaseTimeoutMs)) {
            return false;
        }
        m_herd.syncAll();
        return serveUntil([&] { return m_herd.noneSyncing() || hasLost(); }, kPhaseTimeoutMs) && !hasLost();
    }
    void startPhase() { m_herd.startPhase(); }
    // Marks are told one by one, or by a data-sync notice as the other changes are.
    bool allDone() const { return m_herd.allDone(kReadMarks); }
    bool noneBusy() const { return m_herd.noneSyncing(); }
    // A member whose connection the server ended hears of no later change: the run cannot end.
    bool hasLost() const { return m_herd.closed() > 0; }
    qint64 lastDoneNs() const { return m_herd.lastDoneNs() == 0 ? 0 : m_clockStartNs + m_herd.lastDoneNs(); }
    void addPhaseFigures(Figures* figures) const { figures->rereads = m_herd.chartRequests(); }

private:
    QElapsedTimer m_clock;
    qint64 m_clockStartNs = 0;
    Herd m_herd;
};

void report(benchmark::State& state, const std::string& prefix, const Figures& figures)
{
    state.counters[prefix + "_answer_ms"] = figures.answerMs;
    state.counters[prefix + "_last_member_ms"] = figures.lastMemberMs;
    state.counters[prefix + "_server_cpu_s"] = figures.serverCpuS;
    state.counters[prefix + "_main_thread_cpu_s"] = figures.mainThreadCpuS;
    state.counters[prefix + "_native_colleague_wait_ms"] = figures.nativeColleagueWaitMs;
    state.counters[prefix + "_web_colleague_wait_ms"] = figures.webColleagueWaitMs;
    state.counters[prefix + "_native_colleague_median_wait_ms"] = figures.nativeColleagueMedianWaitMs;
    state.counters[prefix + "_web_colleague_median_wait_ms"] = figures.webColleagueMedianWaitMs;
    state.counters[prefix + "_freeze_ms"] = figures.freezeMs;
}

void reportWeb(benchmark::State& state, const std::string& prefix, const Figures& figures, const Figures& native)
{
    report(state, "web_" + prefix, figures);
    state.counters["web_" + prefix + "_rereads"] = figures.rereads;
    state.counters["web_" + prefix + "_not_200"] = figures.failures;
    state.counters["web_" + prefix + "_channels_closed"] = figures.channelsClosed;
    report(state, "native_" + prefix, native);
    state.counters[prefix + "_web_to_native_last_member_ratio"]
        = native.lastMemberMs > 0 ? figures.lastMemberMs / native.lastMemberMs : 0;
}

void BM_WebHerd(benchmark::State& state)
{
    const int members = int(state.range(0));
    const int messages = setting("PELGAR_BENCH_MESSAGES", 1000);
    const int threads = setting("PELGAR_BENCH_CLIENT_THREADS", 4);
    raiseOpenFilesLimit();
    for (auto _ : state) {
        Run native;
        // PELGAR_BENCH_NATIVE=0 leaves the native herd out (a profile of the web herd alone).
        const bool nativeRan = qgetenv("PELGAR_BENCH_NATIVE") == "0"
            || runChanges<NativeHerd>(
                members, messages,
                [members](quint16 port, const Database&) {
                    auto herd = std::make_unique<NativeHerd>(port, members);
                    return herd->logIn() ? std::move(herd) : nullptr;
                },
                &native);
        Run web;
        // PELGAR_BENCH_WEB=0 leaves the web herd out (a profile of the native herd alone).
        const bool webRan = qgetenv("PELGAR_BENCH_WEB") == "0"
            || runChanges<WebHerd>(
                members, messages,
                [members, threads](quint16 port, const Database& database) -> std::unique_ptr<WebHerd> {
                    QStringList names;
                    for (int i = 0; i < members; ++i) {
                        names.append(memberName(i));
                    }
                    const QList<QByteArray> sessions = events_crowd::webLogins(port, names);
                    if (sessions.size() != members) {
                        std::fprintf(stderr, "web herd: %d of %d web logins\n", int(sessions.size()), members);
                        return nullptr;
                    }
                    const QByteArray page
                        = "/api/v1/rooms/" + QByteArray::number(database.roomId) + "/messages?direction=back&limit=50";
                    auto herd = std::make_unique<WebHerd>(port, sessions, page, threads);
                    if (!serveUntil([&] { return herd->opened() == members; }, kPhaseTimeoutMs)) {
                        std::fprintf(stderr, "web herd: %d of %d channels opened\n", herd->opened(), members);
                        return nullptr;
                    }
                    herd->readAll();
                    if (!serveUntil([&] { return herd->noneBusy(); }, kPhaseTimeoutMs)) {
                        failed("the first reads were not done in time");
                        return nullptr;
                    }
                    return herd;
                },
                &web);
        if (!nativeRan || !webRan) {
            state.SkipWithError("a herd's run failed");
            return;
        }
        reportWeb(state, "rename", web.rename, native.rename);
        reportWeb(state, "marks", web.marks, native.marks);
        reportWeb(state, "clearing", web.clearing, native.clearing);
    }
}
BENCHMARK(BM_WebHerd)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
