// Account work through the request handlers, each beside its baseline in the same run:
//   user search: the search handler among 100,000 accounts (a phrase that few names hold and one
//     that every name holds) against a plain LIKE query on the same table of the same database;
//   user import: 10,000 users, each joining a room, in one import request, against creating the
//     same users and memberships through the engine directly with its signals blocked as the
//     import blocks them (with them, the server's listeners would dominate). Both report the time of a whole
//     import with its commit and the main thread's peak stall: the longest single stretch in
//     which the event loop could answer no other client (a slice of the import or a commit
//     between them, the engine's whole loop, or the commit after it).
#include "ArgList.h"
#include "Engine.h"
#include "HostPort.h"
#include "ImportUsersRequest.h"
#include "NetworkMessageProcessor.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "PushNotificationOptions.h"
#include "RequestHandler.h"
#include "Response.h"
#include "Room.h"
#include "RoomEngine.h"
#include "SearchUserRequest.h"
#include "ServerPropertyEngine.h"
#include "SqliteBenchSupport.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToImport.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

constexpr int kAccounts = 100000;
constexpr int kAccountsPerTurn = 10000;
constexpr int kImportedUsers = 10000;
constexpr qint64 kAdminId = 1;
constexpr qint64 kRoomId = 1;

struct World {
    QTemporaryDir dir;
    StorageImpl* storage = nullptr;
    std::unique_ptr<engine_impl::EngineImpl> engine;
    std::unique_ptr<PelgarServer> server;
    NetworkMessageProcessor* processor = nullptr;
    QString databasePath;
};
World* g_world = nullptr;

UserProperties benchProfile(int n)
{
    return UserProperties(QString(), QStringLiteral("First%1").arg(n), QString(), QStringLiteral("Last%1").arg(n),
        QString(), QDate(), QStringLiteral("Engineer"), QString(), QString(), {},
        { QStringLiteral("user%1@example.org").arg(n) }, {}, {}, GlobalPermissions(), false, false);
}

// The administrator (user1) and 99,999 more accounts user2..user100000, and one room.
void fillAccounts(World* world)
{
    UserEngine* users = world->engine->userEngine();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int n = 1; n <= kAccounts; ++n) {
        users->createUser(User(users->nextUserId(), QStringLiteral("user%1").arg(n), QStringLiteral("hash"),
            UserStatus::Active, n == kAdminId, benchProfile(n), now, now));
        if (n % kAccountsPerTurn == 0) {
            endBenchTurn(world->storage);
        }
    }
    world->engine->roomEngine()->createRoom(Room(world->engine->roomEngine()->nextRoomId(), RoomType::Public,
                                                QStringLiteral("all"), RoomProperties(), now, now),
        UserToRoomRelationSet({ UserToRoomRelation(kAdminId, kRoomId, UserToRoomRelationProperties()) }));
    endBenchTurn(world->storage);
}

// The handler's answer as the server makes it, past the gate, which the benchmark does not measure.
void runHandler(const client_server_protocol::Request& request)
{
    RequestHandler* handler = g_world->processor->createRequestHandler(request, kAdminId, QByteArray());
    delete handler->handle();
    delete handler;
}

// The handler run as the server runs it, past the gate, until it has answered: one that answers
// later works in slices between passes of the event loop. The longest pass (a slice, or a commit
// between two) goes into *peakStallMs.
void runHandlerUntilAnswered(const client_server_protocol::Request& request, double* peakStallMs)
{
    RequestHandler* handler = g_world->processor->createRequestHandler(request, kAdminId, QByteArray());
    bool isAnswered = false;
    QObject::connect(
        handler, &RequestHandler::responseCreated, [&isAnswered](client_server_protocol::Response* response) {
            delete response;
            isAnswered = true;
        });
    QElapsedTimer pass;
    pass.start();
    handler->start();
    qint64 longestNanos = pass.nsecsElapsed();
    while (!isAnswered) {
        pass.restart();
        QCoreApplication::processEvents();
        longestNanos = std::max(longestNanos, pass.nsecsElapsed());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    *peakStallMs = std::max(*peakStallMs, double(longestNanos) / 1e6);
}

client_server_protocol::SearchUserRequest searchRequest(const QString& phrase)
{
    ArgList args;
    args.appendInt32(1);
    args.appendString(phrase);
    return client_server_protocol::SearchUserRequest::fromArgs(args);
}

// Phrases held by 11 names (user4711, user47110..user47119) and by every name.
const QString kPhrases[] = { QStringLiteral("user4711"), QStringLiteral("user") };

void BM_SearchUserHandler(benchmark::State& state)
{
    const client_server_protocol::SearchUserRequest request = searchRequest(kPhrases[state.range(0)]);
    for (auto _ : state) {
        runHandler(request);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SearchUserHandler)->ArgName("everyone")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PlainLikeQuery(benchmark::State& state)
{
    RawConnection raw(g_world->databasePath);
    sqlite3_stmt* select = raw.prepare("SELECT * FROM USER WHERE USER_NAME LIKE ?1 LIMIT 5");
    const QByteArray pattern = (QStringLiteral("%") + kPhrases[state.range(0)] + QStringLiteral("%")).toUtf8();
    for (auto _ : state) {
        sqlite3_bind_text(select, 1, pattern.constData(), int(pattern.size()), SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            ++rows;
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainLikeQuery)->ArgName("everyone")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Names no earlier run used.
int g_importRun = 0;

QList<UserToImport> usersToImport()
{
    ++g_importRun;
    QList<UserToImport> records;
    records.reserve(kImportedUsers);
    for (int i = 0; i < kImportedUsers; ++i) {
        UserToImport record;
        record.isNull = false;
        record.userName = QStringLiteral("imported%1_%2").arg(g_importRun).arg(i);
        record.password = QStringLiteral("Import-Pass-1");
        record.properties = benchProfile(i);
        record.roomIds = FlatSet<qint64>({ kRoomId });
        records.append(record);
    }
    return records;
}

// Runs the work, then the commit it leaves for the next turn; the iteration's time is both,
// and the stall the longer of the two.
template <typename Work> void timeWithCommit(benchmark::State& state, const Work& work, double* peakStallMs)
{
    QElapsedTimer timer;
    timer.start();
    work();
    const qint64 workNanos = timer.nsecsElapsed();
    endBenchTurn(g_world->storage);
    const qint64 totalNanos = timer.nsecsElapsed();
    state.SetIterationTime(double(totalNanos) / 1e9);
    *peakStallMs = std::max(*peakStallMs, double(std::max(workNanos, totalNanos - workNanos)) / 1e6);
}

void BM_ImportUsersHandler(benchmark::State& state)
{
    double peakStallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const client_server_protocol::ImportUsersRequest request(1, usersToImport());
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        runHandlerUntilAnswered(request, &peakStallMs);
        const qint64 answeredNanos = timer.nsecsElapsed();
        endBenchTurn(g_world->storage);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        peakStallMs = std::max(peakStallMs, double(timer.nsecsElapsed() - answeredNanos) / 1e6);
    }
    state.counters["peak_stall_ms"] = peakStallMs;
    state.SetItemsProcessed(state.iterations() * kImportedUsers);
}
BENCHMARK(BM_ImportUsersHandler)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EngineCreatesUsers(benchmark::State& state)
{
    double peakStallMs = 0;
    UserEngine* users = g_world->engine->userEngine();
    UserToRoomRelationEngine* relations = g_world->engine->userToRoomRelationEngine();
    for (auto _ : state) {
        state.PauseTiming();
        const QList<UserToImport> records = usersToImport();
        state.ResumeTiming();
        timeWithCommit(
            state,
            [&] {
                const QSignalBlocker blocker(g_world->engine.get());
                for (const UserToImport& record : records) {
                    const qint64 now = QDateTime::currentMSecsSinceEpoch();
                    const qint64 userId = users->nextUserId();
                    users->createUser(User(userId, record.userName, User::passwordHashFromPassword(record.password),
                        record.status, record.isAdmin, record.properties, now, now));
                    relations->createUserToRoomRelation(
                        UserToRoomRelation(userId, kRoomId, UserToRoomRelationProperties()));
                }
            },
            &peakStallMs);
    }
    state.counters["peak_stall_ms"] = peakStallMs;
    state.SetItemsProcessed(state.iterations() * kImportedUsers);
}
BENCHMARK(BM_EngineCreatesUsers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps each run's time per iteration and stall for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            const auto stall = run.counters.find("peak_stall_ms");
            if (stall != run.counters.end()) {
                m_stalls[run.benchmark_name()] = stall->second.value;
            }
        }
    }

    double time(const std::string& name) const { return valueOf(m_times, name); }
    double stall(const std::string& name) const { return valueOf(m_stalls, name); }

private:
    static double valueOf(const std::map<std::string, double>& values, const std::string& prefix)
    {
        for (const auto& [name, value] : values) {
            if (name.rfind(prefix, 0) == 0) {
                return value;
            }
        }
        return 0.0;
    }

    std::map<std::string, double> m_times;
    std::map<std::string, double> m_stalls;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    World world;
    g_world = &world;
    world.databasePath = world.dir.filePath(QStringLiteral("bench.db"));
    world.storage = new StorageImpl(world.databasePath, nullptr);
    world.engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(world.storage, nullptr), nullptr);
    world.engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
    fillAccounts(&world);
    world.server = std::make_unique<PelgarServer>(PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                                                      world.dir.filePath(QStringLiteral("files")), 1800, 604800),
        world.engine.get(), nullptr);
    world.processor = new NetworkMessageProcessor(world.server.get(), world.server.get());
    QCoreApplication::processEvents();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* arg : { "0", "1" }) {
        const double handler = reporter.time(std::string("BM_SearchUserHandler/everyone:") + arg);
        const double like = reporter.time(std::string("BM_PlainLikeQuery/everyone:") + arg);
        if (handler > 0 && like > 0) {
            std::printf("search among %d accounts (%s): %.3f ms per search, %.1f times a plain LIKE query (%.3f ms)\n",
                kAccounts, arg[0] == '0' ? "11 names match" : "every name matches", handler, handler / like, like);
        }
    }
    const double import = reporter.time("BM_ImportUsersHandler");
    const double direct = reporter.time("BM_EngineCreatesUsers");
    if (import > 0 && direct > 0) {
        std::printf("import of %d users: %.0f ms, %.2f times the engine directly (%.0f ms); peak main-thread stall "
                    "%.0f ms against %.0f ms\n",
            kImportedUsers, import, import / direct, direct, reporter.stall("BM_ImportUsersHandler"),
            reporter.stall("BM_EngineCreatesUsers"));
    }
    world.server.reset();
    world.engine.reset();
    benchmark::Shutdown();
    return 0;
}
