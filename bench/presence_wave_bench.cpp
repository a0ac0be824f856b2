// Many users arriving or leaving at once on the real executable (a child process over a fresh
// storage, pushes off), in a database without a room that holds everyone, side by side in one run:
//   small: 2,300 users in rooms of 23, the 3,000 connections spread over them;
//   organisation: 10,000 users, 3,000 rooms, about 57,000 memberships (one room of 3,546, ten of
//     1,000, the rest small; "General" holds only the administrator), each connection a user of
//     its own.
// For each: the login wave of the N native connections (TLS, handshake, login; 256 in flight), then
// the N ended at once: closed (FIN, as when the clients' processes end), reset (RST), or gone
// silent until the server's own idle check ends them. A wave is over when the administrator's
// connection has been told every one of the N users' new status (administrators hear everyone).
// Reported for each wave: its time, the longest "Freeze for N millis" the server logged, the
// longest wait of a colleague who asks for a user record again and again on a connection of its
// own, and the server's peak resident memory; and the organisation's figures over the small ones.
// Settings from the environment: PELGAR_BENCH_CONNECTIONS (N, 3000), PELGAR_BENCH_WAVES (login and
// end waves per database, 1), PELGAR_BENCH_ENDING (close, reset or silent; close).
#include "NativeCrowdSupport.h"
#include "Room.h"
#include "RoomEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace native_crowd;
using raw_protocol::Items;

constexpr quint16 kPresenceStatusChangedEvent = 16;
constexpr quint8 kOffline = 1;
constexpr quint8 kAvailable = 2;
constexpr int kHeaderSize = 16;
constexpr int kInFlight = 256;
constexpr int kPingIntervalMs = 5000;
// A wave that takes longer than this is given up.
constexpr int kWaveTimeoutMs = 600000;
const QString kPassword = QStringLiteral("Secret-1");

enum class Ending { Close, Reset, Silent };

Ending ending()
{
    const char* value = std::getenv("PELGAR_BENCH_ENDING");
    if (value != nullptr && std::strcmp(value, "reset") == 0) {
        return Ending::Reset;
    }
    return value != nullptr && std::strcmp(value, "silent") == 0 ? Ending::Silent : Ending::Close;
}

const char* endingName(Ending value)
{
    return value == Ending::Reset ? "reset" : value == Ending::Silent ? "silent" : "close";
}

QString userName(int index)
{
    return index == 0 ? QStringLiteral("boss")
        : index == 1  ? QStringLiteral("carol")
                      : QStringLiteral("user%1").arg(index);
}

struct Database {
    QList<qint64> userIds;
    // The user name of each of the N connections.
    QStringList connectionUsers;
};

User newUser(qint64 userId, int index, const QString& passwordHash, qint64 now)
{
    return User(userId, userName(index), passwordHash, UserStatus::Active, index == 0, UserProperties(), now, now);
}

void createRoom(Engine& engine, const QString& name, const QList<qint64>& members, qint64 now)
{
    const qint64 roomId = engine.roomEngine()->nextRoomId();
    UserToRoomRelationSet relations;
    for (const qint64 userId : members) {
        relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
    }
    engine.roomEngine()->createRoom(Room(roomId, RoomType::Public, name, RoomProperties(), now, now), relations);
}

void fillUsers(Engine& engine, int count, Database* database)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    for (int i = 0; i < count; ++i) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(newUser(userId, i, passwordHash, now));
        database->userIds.append(userId);
    }
}

// 2,300 users (the administrator, the colleague, the rest), in rooms of 23.
void fillSmall(Engine& engine, int connections, Database* database)
{
    constexpr int kUsers = 2300;
    fillUsers(engine, kUsers, database);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int first = 1; first < kUsers; first += 23) {
        createRoom(engine, QStringLiteral("room %1").arg(first), database->userIds.mid(first, 23), now);
    }
    for (int i = 0; i < connections; ++i) {
        database->connectionUsers.append(userName(2 + i % (kUsers - 2)));
    }
}

// The organisation without its all-members room: "General" holds the administrator alone.
void fillOrganisation(Engine& engine, int connections, Database* database)
{
    constexpr int kUsers = 10000;
    constexpr int kRooms = 3000;
    constexpr int kLargeRoomMembers = 3546;
    constexpr int kThousandRooms = 10;
    constexpr int kAdministratorRooms = 1500;
    fillUsers(engine, kUsers, database);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QList<qint64>& ids = database->userIds;
    QList<QList<qint64>> members(kRooms);
    members[0].append(ids.first());
    for (int room = 1; room <= kAdministratorRooms; ++room) {
        members[room].append(ids.first());
    }
    for (int i = 1; i <= kLargeRoomMembers; ++i) {
        members[1].append(ids.at((i * 7) % (kUsers - 1) + 1));
    }
    for (int room = 2; room < 2 + kThousandRooms; ++room) {
        for (int i = 0; i < 1000; ++i) {
            members[room].append(ids.at((i * 13 + room * 389) % (kUsers - 1) + 1));
        }
    }
    // Every other user in four small rooms.
    constexpr int kSmallFirst = 2 + kThousandRooms;
    for (int i = 1; i < kUsers; ++i) {
        for (const int step : { 1, 7, 13, 29 }) {
            members[kSmallFirst + (i * step + step) % (kRooms - kSmallFirst)].append(ids.at(i));
        }
    }
    for (int room = 0; room < kRooms; ++room) {
        QList<qint64>& ofRoom = members[room];
        std::sort(ofRoom.begin(), ofRoom.end());
        ofRoom.erase(std::unique(ofRoom.begin(), ofRoom.end()), ofRoom.end());
        createRoom(engine, room == 0 ? QStringLiteral("General") : QStringLiteral("room %1").arg(room), ofRoom, now);
    }
    for (int i = 0; i < connections; ++i) {
        database->connectionUsers.append(userName(2 + i % (kUsers - 2)));
    }
}

// One native connection: handshake and login, then pings and whatever the server sends, drained.
struct Member {
    using Stage = ConnectionStage;

    std::unique_ptr<QSslSocket> socket;
    QByteArray input;
    QString userName;
    Stage stage = Stage::Connecting;
};

// The N connections, driven by this thread's event loop, and the administrator's connection, which
// keeps the last status told of each user.
class Crowd {
public:
    Crowd(quint16 port, const QStringList& userNames, const Database& database)
        : m_port(port)
    {
        for (const QString& name : userNames) {
            m_members.push_back(std::make_unique<Member>());
            m_members.back()->userName = name;
        }
        for (qsizetype i = 0; i < database.userIds.size(); ++i) {
            m_idsByName.insert(userName(int(i)), database.userIds.at(i));
        }
        QObject::connect(&m_pings, &QTimer::timeout, [this] { ping(); });
        m_pings.start(kPingIntervalMs);
        m_admin.userName = QStringLiteral("boss");
        open(&m_admin);
    }

    bool isAdminIn() const { return m_admin.stage == Member::Stage::In; }
    bool allIn() const { return m_in == int(m_members.size()); }
    int inCount() const { return m_in; }
    // Whether the administrator has been told the status of every one of the N users.
    bool allTold(quint8 status) const
    {
        return std::all_of(m_members.cbegin(), m_members.cend(), [&](const std::unique_ptr<Member>& member) {
            return m_told.value(m_idsByName.value(member->userName)) == status;
        });
    }

    void logIn()
    {
        m_in = 0;
        m_next = 0;
        for (int i = 0; i < kInFlight; ++i) {
            openNext();
        }
    }

    void end(Ending how)
    {
        for (const std::unique_ptr<Member>& member : m_members) {
            QSslSocket* socket = member->socket.get();
            if (how == Ending::Silent) {
                member->stage = Member::Stage::Silent;
                continue;
            }
            if (how == Ending::Reset) {
                const linger abortive { 1, 0 };
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
            }
            member->stage = Member::Stage::Gone;
            socket->abort();
        }
    }

    void clear()
    {
        for (const std::unique_ptr<Member>& member : m_members) {
            member->socket.reset();
            member->input.clear();
            member->stage = Member::Stage::Connecting;
        }
    }

private:
    void openNext()
    {
        if (m_next < int(m_members.size())) {
            const int index = m_next++;
            open(m_members.at(size_t(index)).get());
        }
    }

    void open(Member* member)
    {
        member->socket = std::make_unique<QSslSocket>();
        member->input.clear();
        QObject::connect(member->socket.get(), &QSslSocket::readyRead, [this, member] { take(member); });
        openNativeConnection(member->socket.get(), m_port, &member->stage);
    }

    void take(Member* member)
    {
        member->input += member->socket->readAll();
        while (member->input.size() >= kHeaderSize) {
            const qint32 length = qFromLittleEndian<qint32>(member->input.constData() + 8);
            if (member->input.size() < kHeaderSize + length) {
                return;
            }
            const QByteArray payload = member->input.mid(kHeaderSize, length);
            member->input.remove(0, kHeaderSize + length);
            const quint16 type = qFromLittleEndian<quint16>(payload.constData());
            if (stepLogin(member->socket.get(), &member->stage, type, payload.constData() + 2, payload.size() - 2,
                    member->userName, kPassword)) {
                if (member != &m_admin) {
                    ++m_in;
                    openNext();
                }
            } else if (type == kPresenceStatusChangedEvent && member == &m_admin) {
                noteStatuses(payload);
            }
        }
    }

    void noteStatuses(const QByteArray& payload)
    {
        const std::optional<QList<raw_protocol::Item>> items = raw_protocol::readItems(payload.mid(2));
        if (!items || items->isEmpty()) {
            return;
        }
        const QByteArray records = items->first().value.toByteArray();
        for (qsizetype at = 0; at + 9 <= records.size(); at += 9) {
            m_told.insert(qFromLittleEndian<qint64>(records.constData() + at), quint8(records.at(at + 8)));
        }
    }

    void ping()
    {
        const QByteArray frame = nativeFrame(kPingRequest, Items().int32(3).int64(1).int16(0));
        if (m_admin.stage == Member::Stage::In) {
            m_admin.socket->write(frame);
        }
        for (const std::unique_ptr<Member>& member : m_members) {
            if (member->stage == Member::Stage::In) {
                member->socket->write(frame);
            }
        }
    }

    const quint16 m_port;
    std::vector<std::unique_ptr<Member>> m_members;
    Member m_admin;
    QHash<QString, qint64> m_idsByName;
    QHash<qint64, quint8> m_told;
    QTimer m_pings;
    int m_next = 0;
    int m_in = 0;
};

struct WaveFigures {
    double seconds = 0;
    double longestFreezeMs = 0;
    double longestColleagueWaitMs = 0;
};

struct Figures {
    // The worst of the tries.
    WaveFigures login;
    WaveFigures ending;
    double peakRssMiB = 0;
    bool ok = false;
};

void keepWorst(WaveFigures* worst, const WaveFigures& wave)
{
    worst->seconds = std::max(worst->seconds, wave.seconds);
    worst->longestFreezeMs = std::max(worst->longestFreezeMs, wave.longestFreezeMs);
    worst->longestColleagueWaitMs = std::max(worst->longestColleagueWaitMs, wave.longestColleagueWaitMs);
}

template <typename Start, typename Done>
bool measureWave(
    ServerChildProcess& server, Colleague& colleague, const Start& start, const Done& isDone, WaveFigures* figures)
{
    server.forgetFreezes();
    colleague.takeLongestWaitMs();
    QElapsedTimer clock;
    clock.start();
    start();
    if (!serveUntil(isDone, kWaveTimeoutMs)) {
        return false;
    }
    figures->seconds = double(clock.nsecsElapsed()) / 1e9;
    // The last changes' events and any freeze line still on their way.
    serveUntil([] { return false; }, 1000);
    figures->longestFreezeMs = double(server.longestFreezeMsec());
    figures->longestColleagueWaitMs = colleague.takeLongestWaitMs();
    return !colleague.hasFailed();
}

Figures measure(const std::function<void(Engine&, int, Database*)>& fill)
{
    const int connections = setting("PELGAR_BENCH_CONNECTIONS", 3000);
    const int waves = setting("PELGAR_BENCH_WAVES", 1);
    Figures figures;
    Database database;
    ServerChildProcess server([&](Engine& engine) { fill(engine, connections, &database); });
    if (server.port() == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return figures;
    }
    // A pause of 20 ms after each answer.
    Colleague colleague(server.port(), QStringLiteral("carol"), kPassword, 20, kWaveTimeoutMs);
    Crowd crowd(server.port(), database.connectionUsers, database);
    if (!serveUntil([&] { return (colleague.isIn() && crowd.isAdminIn()) || colleague.hasFailed(); }, 60000)
        || colleague.hasFailed()) {
        std::fprintf(stderr, "the colleague or the administrator did not log in\n");
        return figures;
    }
    for (int wave = 0; wave < waves; ++wave) {
        WaveFigures login;
        WaveFigures end;
        if (!measureWave(
                server, colleague, [&] { crowd.logIn(); }, [&] { return crowd.allIn() && crowd.allTold(kAvailable); },
                &login)
            || !measureWave(
                server, colleague, [&] { crowd.end(ending()); }, [&] { return crowd.allTold(kOffline); }, &end)) {
            std::fprintf(stderr, "wave %d did not complete: %d in\n", wave, crowd.inCount());
            return figures;
        }
        crowd.clear();
        keepWorst(&figures.login, login);
        keepWorst(&figures.ending, end);
    }
    figures.peakRssMiB = double(server.memoryFigure("VmHWM")) / (1024 * 1024);
    figures.ok = true;
    return figures;
}

void report(benchmark::State& state, const Figures& figures, const Figures& small)
{
    const auto put = [&](const char* name, double value, double baseline) {
        state.counters[name] = value;
        state.counters[std::string(name) + "_small"] = baseline;
        state.counters[std::string(name) + "_ratio"] = baseline > 0 ? value / baseline : 0;
    };
    put("login_wave_s", figures.login.seconds, small.login.seconds);
    put("login_freeze_ms", figures.login.longestFreezeMs, small.login.longestFreezeMs);
    put("login_colleague_wait_ms", figures.login.longestColleagueWaitMs, small.login.longestColleagueWaitMs);
    put("end_wave_s", figures.ending.seconds, small.ending.seconds);
    put("end_freeze_ms", figures.ending.longestFreezeMs, small.ending.longestFreezeMs);
    put("end_colleague_wait_ms", figures.ending.longestColleagueWaitMs, small.ending.longestColleagueWaitMs);
    put("peak_rss_MiB", figures.peakRssMiB, small.peakRssMiB);
}

void BM_PresenceWaves(benchmark::State& state)
{
    for (auto _ : state) {
        const Figures small = measure(fillSmall);
        if (!small.ok) {
            state.SkipWithError("the small database's waves failed");
            return;
        }
        const Figures organisation = measure(fillOrganisation);
        if (!organisation.ok) {
            state.SkipWithError("the organisation's waves failed");
            return;
        }
        report(state, organisation, small);
        state.SetLabel(endingName(ending()));
    }
}
BENCHMARK(BM_PresenceWaves)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    raiseOpenFilesLimit();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
