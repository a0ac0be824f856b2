// User sessions of the server core against bare Qt containers, side by side in one run:
//   sessions created per second at 10,000 and 50,000 sessions (each a session object in the
//     pool's three indexes, with its expirer and the UDP side told), against bare QObjects
//     put into a QHash;
//   the set-up of 500 sessions, each followed by the turn of the event loop that completes
//     it (presence, session lists, remote-control grants, the first UDP key), and a login and
//     logout of one session, among 1,000 and among 20,000 sessions: the cost per session must
//     not grow with the sessions held (the figure at 1,000 is the baseline of the one at 20,000;
//     each case is run five times and its fastest run counts, since a loaded machine only ever
//     adds time);
//   a web login and logout at the pool, one session created and one ended with their turns, of
//     an account that has no other session, of one that has 999 others, and of one at its bound
//     of 1,000, where the login ends the least recently used session instead of the logout: the
//     cost must not grow with the account's own sessions (among none is the baseline);
//   a server stopped with 1,000 and with 20,000 mobile sessions: the time per session;
//   sessions found per second by id and by id hash among 10,000 and 50,000, against one
//     QHash lookup;
//   the connection finder for a room of 1,000 and 4,000 members, each with a session (linear:
//     four times the members cost about four times the time), against the bare lookups;
//   heap per session at 50,000 sessions, against a bare QObject with its hash entry.
// The ratios to the baselines are printed after the table.
#include "ByteArrayUtil.h"
#include "Engine.h"
#include "HostPort.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "PushNotificationOptions.h"
#include "Room.h"
#include "RoomEngine.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerPropertyEngine.h"
#include "SslCertificateGenerator.h"
#include "TcpConnectionFinder.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// ns per item of each run, by name, for the ratios.
std::map<std::string, double> g_nsPerItem;
std::map<std::string, double> g_bytesPerSession;

struct World {
    QTemporaryDir dir;
    std::unique_ptr<engine_impl::EngineImpl> engine;
    std::unique_ptr<PelgarServer> server;
};

World* g_world = nullptr;

void record(benchmark::State& state, qint64 itemsPerIteration)
{
    state.SetItemsProcessed(state.iterations() * itemsPerIteration);
}

QList<QByteArray> randomIds(int count)
{
    QList<QByteArray> ids;
    ids.reserve(count);
    for (int i = 0; i < count; ++i) {
        ids.append(ByteArrayUtil::randomBytes(32));
    }
    return ids;
}

void deleteAll()
{
    for (UserSession* session : g_world->server->userSessionPool()->allUserSessions()) {
        delete session;
    }
    QCoreApplication::processEvents();
}

void createSessions(const QList<QByteArray>& ids)
{
    UserSessionPool* pool = g_world->server->userSessionPool();
    qint64 userId = 1;
    for (const QByteArray& id : ids) {
        pool->createUserSession(
            userId++ % 5000 + 1, id, ClientType::Windows, QString(), QString(), QByteArray(), false);
    }
}

// Sessions of users 1..count, each user one, with their turn of the event loop done.
QList<UserSession*> createBackground(int count)
{
    QList<UserSession*> sessions;
    UserSessionPool* pool = g_world->server->userSessionPool();
    for (qint64 userId = 1; userId <= count; ++userId) {
        sessions.append(pool->createUserSession(
            userId, ByteArrayUtil::randomBytes(32), ClientType::Windows, QString(), QString(), QByteArray(), false));
    }
    QCoreApplication::processEvents();
    return sessions;
}

// Users above the background's log in.
constexpr qint64 kFirstNewUser = 20001;
constexpr int kSetUpBatch = 500;

void BM_SetUpAmong(benchmark::State& state)
{
    const int background = int(state.range(0));
    createBackground(background);
    UserSessionPool* pool = g_world->server->userSessionPool();
    for (auto _ : state) {
        QList<UserSession*> created;
        for (int i = 0; i < kSetUpBatch; ++i) {
            created.append(pool->createUserSession(kFirstNewUser + i, ByteArrayUtil::randomBytes(32),
                ClientType::Windows, QString(), QString(), QByteArray(), false));
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        qDeleteAll(created);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    record(state, kSetUpBatch);
    deleteAll();
}

void BM_LoginLogoutAmong(benchmark::State& state)
{
    const int background = int(state.range(0));
    createBackground(background);
    UserSessionPool* pool = g_world->server->userSessionPool();
    qint64 userId = kFirstNewUser;
    for (auto _ : state) {
        UserSession* session = pool->createUserSession(
            userId, ByteArrayUtil::randomBytes(32), ClientType::Windows, QString(), QString(), QByteArray(), false);
        QCoreApplication::processEvents();
        delete session;
        QCoreApplication::processEvents();
        userId = userId == kFirstNewUser + 999 ? kFirstNewUser : userId + 1;
    }
    record(state, 1);
    deleteAll();
}

const char* const kOwnSessionCases[] = { "none", "999 others", "at the bound" };

void BM_LoginLogoutAmongOwn(benchmark::State& state)
{
    const int which = int(state.range(0));
    UserSessionPool* pool = g_world->server->userSessionPool();
    const int others = which == 0 ? 0
        : which == 1              ? UserSessionPool::kMaxUserSessionsPerUser - 1
                                  : UserSessionPool::kMaxUserSessionsPerUser;
    for (int i = 0; i < others; ++i) {
        pool->createUserSession(
            kFirstNewUser, ByteArrayUtil::randomBytes(32), ClientType::Web, QString(), QString(), QByteArray(), false);
    }
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const bool isAtBound = which == 2;
        if (isAtBound && !pool->makeRoomForUserSessionOf(kFirstNewUser)) {
            state.SkipWithError("no room");
            break;
        }
        UserSession* session = pool->createUserSession(
            kFirstNewUser, ByteArrayUtil::randomBytes(32), ClientType::Web, QString(), QString(), QByteArray(), false);
        QCoreApplication::processEvents();
        if (!isAtBound) {
            pool->endUserSession(session);
        }
        QCoreApplication::processEvents();
    }
    if (pool->liveUserSessionCountOfUser(kFirstNewUser) != others) {
        state.SkipWithError("the account's sessions changed");
    }
    state.SetLabel(kOwnSessionCases[which]);
    record(state, 1);
    deleteAll();
}

// A server of its own over the same engine, with that many mobile sessions without a
// connection (and without a device token, so that no run restores another's); the
// destruction of the server is timed.
void BM_StopServerWith(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto server = std::make_unique<PelgarServer>(
            PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false, QString(), 1800, 86400),
            g_world->engine.get(), nullptr);
        for (qint64 userId = 1; userId <= count; ++userId) {
            server->userSessionPool()->createUserSession(
                userId, ByteArrayUtil::randomBytes(32), ClientType::iOS, QString(), QString(), QByteArray(), false);
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
        server.reset();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    record(state, count);
}

void BM_CreateSessions(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const QList<QByteArray> ids = randomIds(count);
        state.ResumeTiming();
        createSessions(ids);
        state.PauseTiming();
        deleteAll();
        state.ResumeTiming();
    }
    record(state, count);
}

// Baseline: a bare QObject per session, put into a hash under its id.
void BM_CreateBareObjects(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const QList<QByteArray> ids = randomIds(count);
        auto parent = std::make_unique<QObject>();
        QHash<QByteArray, QObject*> index;
        state.ResumeTiming();
        for (const QByteArray& id : ids) {
            index.insert(id, new QObject(parent.get()));
        }
        state.PauseTiming();
        parent.reset();
        state.ResumeTiming();
    }
    record(state, count);
}

void BM_FindSessions(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<QByteArray> ids = randomIds(count);
    createSessions(ids);
    QList<QByteArray> hashes;
    for (const UserSession* session : g_world->server->userSessionPool()->allUserSessions()) {
        hashes.append(session->userSessionIdHash());
    }
    UserSessionPool* pool = g_world->server->userSessionPool();
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(pool->findByUserSessionId(ids[i]));
            benchmark::DoNotOptimize(pool->findByUserSessionIdHash(hashes[i]));
        }
    }
    record(state, 2 * qint64(count));
    deleteAll();
}

void BM_FindBareHash(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<QByteArray> ids = randomIds(count);
    QHash<QByteArray, int> index;
    for (int i = 0; i < count; ++i) {
        index.insert(ids[i], i);
    }
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(index.value(ids[i]));
            benchmark::DoNotOptimize(index.value(ids[i]));
        }
    }
    record(state, 2 * qint64(count));
}

// Room 1000 + n holds the users 1..n, each with one session.
qint64 roomOf(int members)
{
    const qint64 roomId = 100000 + members;
    if (!g_world->engine->roomEngine()->roomByRoomId(roomId).isNull()) {
        return roomId;
    }
    UserToRoomRelationSet relations;
    for (qint64 userId = 1; userId <= members; ++userId) {
        relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
    }
    g_world->engine->roomEngine()->createRoom(
        Room(roomId, RoomType::Public, QStringLiteral("room"), RoomProperties(), 1, 1), relations);
    return roomId;
}

void BM_FinderForRoom(benchmark::State& state)
{
    const int members = int(state.range(0));
    const qint64 roomId = roomOf(members);
    UserSessionPool* pool = g_world->server->userSessionPool();
    for (qint64 userId = 1; userId <= members; ++userId) {
        pool->createUserSession(
            userId, ByteArrayUtil::randomBytes(32), ClientType::Windows, QString(), QString(), QByteArray(), false);
    }
    const TcpConnectionFinder finder(g_world->server.get());
    for (auto _ : state) {
        benchmark::DoNotOptimize(finder.byRoomId(roomId));
    }
    record(state, members);
    deleteAll();
}

// Baseline: the members' ids read once and each looked up in a hash.
void BM_FinderBareLookups(benchmark::State& state)
{
    const int members = int(state.range(0));
    QHash<qint64, QObject*> index;
    QObject object;
    for (qint64 userId = 1; userId <= members; ++userId) {
        index.insert(userId, &object);
    }
    QList<qint64> memberIds;
    for (qint64 userId = 1; userId <= members; ++userId) {
        memberIds.append(userId);
    }
    for (auto _ : state) {
        QList<QObject*> found;
        for (const qint64 userId : memberIds) {
            found.append(index.value(userId));
        }
        benchmark::DoNotOptimize(found);
    }
    record(state, members);
}

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

void BM_HeapPerSession(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        const QList<QByteArray> ids = randomIds(count);
        const size_t before = heapInUse();
        createSessions(ids);
        // The first UDP keys are made at the next turn.
        QCoreApplication::processEvents();
        const size_t after = heapInUse();
        state.counters["bytes_per_session"] = double(after - before) / count;
        deleteAll();
    }
}

void BM_HeapPerBareObject(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        const QList<QByteArray> ids = randomIds(count);
        const size_t before = heapInUse();
        auto parent = std::make_unique<QObject>();
        QHash<QByteArray, QObject*> index;
        for (const QByteArray& id : ids) {
            index.insert(id, new QObject(parent.get()));
        }
        const size_t after = heapInUse();
        state.counters["bytes_per_session"] = double(after - before) / count;
    }
}

BENCHMARK(BM_CreateSessions)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CreateBareObjects)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindSessions)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindBareHash)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinderForRoom)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FinderBareLookups)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
constexpr int kAmongRuns = 5;
BENCHMARK(BM_SetUpAmong)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(kAmongRuns);
BENCHMARK(BM_LoginLogoutAmong)
    ->Arg(1000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->Repetitions(kAmongRuns);
BENCHMARK(BM_LoginLogoutAmongOwn)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->Repetitions(kAmongRuns);
BENCHMARK(BM_StopServerWith)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HeapPerSession)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapPerBareObject)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keeps ns per item and bytes per session for the ratios printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            if (run.run_type == Run::RT_Iteration && items != run.counters.end() && items->second.value > 0) {
                // The fastest of a case's repeated runs.
                const double ns = 1e9 / items->second.value;
                const auto [entry, isNew] = g_nsPerItem.emplace(run.benchmark_name(), ns);
                if (!isNew) {
                    entry->second = std::min(entry->second, ns);
                }
            }
            const auto bytes = run.counters.find("bytes_per_session");
            if (bytes != run.counters.end()) {
                g_bytesPerSession[run.benchmark_name()] = bytes->second.value;
            }
        }
    }
};

void printRatio(
    const char* what, const std::string& ours, const std::string& baseline, const std::map<std::string, double>& values)
{
    const auto a = values.find(ours);
    const auto b = values.find(baseline);
    if (a != values.end() && b != values.end() && b->second > 0) {
        std::printf("%-44s %10.1f vs %10.1f  ratio %6.1f\n", what, a->second, b->second, a->second / b->second);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    World world;
    g_world = &world;
    auto* sqlite = new StorageImpl(world.dir.path() + QStringLiteral("/pelgar.db"), nullptr);
    world.engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(sqlite, nullptr), nullptr);
    world.engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
    const SslCertificateAndKey certificate = SslCertificateGenerator::createSelfSigned();
    world.engine->serverPropertyEngine()->setSelfSignedSslCertificateOptions(
        SelfSignedSslCertificateOptions(certificate.certificate().toPem(), certificate.key().toPem()));
    // The background's users, and those who log in above them.
    for (qint64 userId = 1; userId <= kFirstNewUser + kSetUpBatch; ++userId) {
        world.engine->userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId),
            QStringLiteral("hash"), UserStatus::Active, false, UserProperties(), 1, 1));
    }
    world.server = std::make_unique<PelgarServer>(
        PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false, QString(), 1800, 86400), world.engine.get(),
        nullptr);
    QCoreApplication::processEvents();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nns per item, ours vs baseline:\n");
    for (const char* n : { "10000", "50000" }) {
        printRatio((std::string("create session, ") + n).c_str(),
            std::string("BM_CreateSessions/") + n + "/iterations:3",
            std::string("BM_CreateBareObjects/") + n + "/iterations:3", g_nsPerItem);
        printRatio((std::string("find session, ") + n).c_str(), std::string("BM_FindSessions/") + n,
            std::string("BM_FindBareHash/") + n, g_nsPerItem);
    }
    for (const char* n : { "1000", "4000" }) {
        printRatio((std::string("finder per room member, room of ") + n).c_str(), std::string("BM_FinderForRoom/") + n,
            std::string("BM_FinderBareLookups/") + n, g_nsPerItem);
    }
    std::printf("\nns per session among 20,000 sessions vs among 1,000 (goal: ratio within 1.2;\n"
                "set-up and login: the fastest of %d runs each):\n",
        kAmongRuns);
    const std::string runs = "/repeats:" + std::to_string(kAmongRuns);
    printRatio("set-up with its turn", "BM_SetUpAmong/20000/iterations:3" + runs,
        "BM_SetUpAmong/1000/iterations:3" + runs, g_nsPerItem);
    printRatio("login and logout", "BM_LoginLogoutAmong/20000/min_time:0.500" + runs,
        "BM_LoginLogoutAmong/1000/min_time:0.500" + runs, g_nsPerItem);
    std::printf("\nns per web login and logout among the account's own sessions vs among none (goal: ratio within"
                " 1.2;\nthe fastest of %d runs each):\n",
        kAmongRuns);
    printRatio("999 others", "BM_LoginLogoutAmongOwn/1/min_time:0.500" + runs,
        "BM_LoginLogoutAmongOwn/0/min_time:0.500" + runs, g_nsPerItem);
    printRatio("at the bound, ending the least recently used", "BM_LoginLogoutAmongOwn/2/min_time:0.500" + runs,
        "BM_LoginLogoutAmongOwn/0/min_time:0.500" + runs, g_nsPerItem);
    printRatio("server stop, per session", "BM_StopServerWith/20000/iterations:2",
        "BM_StopServerWith/1000/iterations:2", g_nsPerItem);
    std::printf("\nheap bytes per session, ours vs bare QObject:\n");
    printRatio("50000 sessions", "BM_HeapPerSession/50000/iterations:1", "BM_HeapPerBareObject/50000/iterations:1",
        g_bytesPerSession);
    world.server.reset();
    world.engine.reset();
    return 0;
}
