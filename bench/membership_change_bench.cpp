// What requests that change many memberships cost the real server: the executable runs in a
// child process, and side by side in one run the same requests go to two databases:
//   small: 2,300 users, "General" with all of them, 500 rooms of a few members each;
//   organisation: 10,000 users, 3,000 rooms, "General" with every user and 15 % of the messages,
//     "Projects" with 3,546 members, the others a few each (about 67,000 memberships).
// The organisation also holds 10,000 rooms that alice made, each with her and the administrator
// (20,000 memberships more).
// The requests, each as an administrator sends it: one user without rooms added to 500 rooms in
// one AddUserToPublicRoomsRequest; on the organisation, another added to alice's 10,000 rooms,
// an import of 10 and one of 100 users each listing 2,000 rooms (20,000 and 200,000
// memberships), and General renamed, first with no remote-control grants, then once alice's
// session has granted control of her screen there to the other 9,999 members; the
// organisation's room of 3,546 members deleted; General deleted (on the small database, General
// is the room deleted both times).
// Reported for each: the time until the answer, the longest "Freeze for" the server logged, the
// longest wait of a colleague's request sent every 100 ms meanwhile, the server's resident memory
// at its peak above what it held before (and, after a deletion, what it still holds above that
// 2 s after the answer), and the ratio of the organisation's answer to the small database's.
// Beside General's deletion: a plain sqlite3 DELETE of General's messages on the same file before
// the server starts, rolled back, and the ratio of the server's answer to it.
#include "NativeCrowdSupport.h"
#include "RawProtocolClient.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerChildProcess.h"
#include "SqliteBenchSupport.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

using raw_protocol::Client;
using raw_protocol::Items;

constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kLoginRequest = 7;
constexpr quint16 kLoginResponse = 8;
constexpr quint16 kUsersByUserIdsRequest = 99;
constexpr quint16 kUsersByUserIdsResponse = 100;
constexpr quint16 kDeleteRoomRequest = 182;
constexpr quint16 kDeleteRoomResponse = 183;
constexpr quint16 kRenamePublicRoomRequest = 184;
constexpr quint16 kRenamePublicRoomResponse = 185;
constexpr quint16 kSetRemoteControlEnabledRequest = 261;
constexpr quint16 kSetRemoteControlEnabledResponse = 262;
constexpr quint16 kImportUsersRequest = 362;
constexpr quint16 kImportUsersResponse = 363;
constexpr quint16 kAddUserToPublicRoomsRequest = 372;
constexpr quint16 kAddUserToPublicRoomsResponse = 373;
constexpr int kAddedRooms = 500;
constexpr int kBigRoomMembers = 3546;
constexpr int kAliceRooms = 10000;
constexpr int kImportedRoomsEach = 2000;
const QString kPassword = QStringLiteral("Secret-1");

struct Layout {
    int users = 0;
    int rooms = 0;
    // Rooms besides General and the big room that each ordinary user belongs to.
    int roomsPerUser = 0;
    // 0: no room besides General is big.
    int bigRoomMembers = 0;
    qint64 messages = 0;
    // Rooms of alice's own, each with her and the administrator.
    int aliceRooms = 0;
};

struct Database {
    qint64 newcomer = 0;
    qint64 secondNewcomer = 0;
    qint64 alice = 0;
    qint64 general = 0;
    QList<qint64> generalMemberIds;
    QList<qint64> aliceRoomIds;
    qint64 bigRoom = 0;
    QList<qint64> smallRoomIds;
    qint64 memberships = 0;
    double rawGeneralMessagesDeleteMs = 0;
};

void spin(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The users and rooms through the engine, the messages straight into the table once the engine's
// turn has committed: 15 % in General, the rest spread over the other rooms.
void fill(Engine& engine, const Layout& layout, const QString& databasePath, Database* database)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    QList<qint64> userIds;
    for (int i = 0; i < layout.users; ++i) {
        const qint64 userId = engine.userEngine()->nextUserId();
        const QString name = i == 0 ? QStringLiteral("boss")
            : i == 1                ? QStringLiteral("carol")
            : i == 2                ? QStringLiteral("alice")
                                    : QStringLiteral("user%1").arg(i);
        engine.userEngine()->createUser(
            User(userId, name, passwordHash, UserStatus::Active, i == 0, UserProperties(), now, now));
        userIds.append(userId);
    }
    database->newcomer = engine.userEngine()->nextUserId();
    engine.userEngine()->createUser(User(database->newcomer, QStringLiteral("newcomer"), passwordHash,
        UserStatus::Active, false, UserProperties(), now, now));
    database->secondNewcomer = engine.userEngine()->nextUserId();
    engine.userEngine()->createUser(User(database->secondNewcomer, QStringLiteral("second newcomer"), passwordHash,
        UserStatus::Active, false, UserProperties(), now, now));
    database->alice = userIds.at(2);
    database->generalMemberIds = userIds;
    const int others = layout.rooms - (layout.bigRoomMembers > 0 ? 2 : 1);
    QList<QList<qint64>> memberIds(others);
    for (int i = 1; i < layout.users; ++i) {
        for (int k = 0; k < layout.roomsPerUser; ++k) {
            const int room = int((qint64(i) * (2 * k + 1) + k * 7) % others);
            if (!memberIds.at(room).contains(userIds.at(i))) {
                memberIds[room].append(userIds.at(i));
            }
        }
    }
    const auto create = [&](const QString& name, const QList<qint64>& members) {
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        for (const qint64 userId : members) {
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
        relations.insert(UserToRoomRelation(userIds.first(), roomId, UserToRoomRelationProperties()));
        engine.roomEngine()->createRoom(Room(roomId, RoomType::Public, name, RoomProperties(), now, now), relations);
        database->memberships += relations.size();
        return roomId;
    };
    database->general = create(QStringLiteral("General"), userIds);
    if (layout.bigRoomMembers > 0) {
        database->bigRoom = create(QStringLiteral("Projects"), userIds.mid(0, layout.bigRoomMembers));
    }
    for (int room = 0; room < others; ++room) {
        database->smallRoomIds.append(create(QStringLiteral("room %1").arg(room), memberIds.at(room)));
    }
    for (int room = 0; room < layout.aliceRooms; ++room) {
        database->aliceRoomIds.append(create(QStringLiteral("alice's room %1").arg(room), { database->alice }));
    }
    const qint64 firstId = engine.textMessageEngine()->nextTextMessageId();
    spin(300);
    RawConnection raw(databasePath);
    raw.exec("BEGIN");
    sqlite3_stmt* insert = raw.prepare(kRawTextMessageInsertSql);
    const QByteArray properties = TextMessageProperties().toByteArray();
    for (qint64 i = 0; i < layout.messages; ++i) {
        const QByteArray text = (QStringLiteral("%1 ").arg(i) + benchText()).toUtf8();
        const qint64 roomId
            = i % 20 < 3 ? database->general : database->smallRoomIds.at(int(i % database->smallRoomIds.size()));
        rawInsertTextMessage(
            insert, firstId + i, userIds.at(int(i % layout.users)), roomId, text, properties, now + i, now + i);
    }
    raw.exec("COMMIT");
    // The baseline of a deletion: the same rows deleted by a plain sqlite3 statement, rolled back.
    raw.exec("BEGIN");
    sqlite3_stmt* remove = raw.prepare("DELETE FROM TEXT_MESSAGE WHERE ROOM_ID = ?");
    sqlite3_bind_int64(remove, 1, database->general);
    QElapsedTimer clock;
    clock.start();
    sqlite3_step(remove);
    database->rawGeneralMessagesDeleteMs = double(clock.nsecsElapsed()) / 1e6;
    raw.exec("ROLLBACK");
    const QByteArray counter = QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = %1 WHERE ENTITY_TYPE = 3")
                                   .arg(firstId + layout.messages)
                                   .toUtf8();
    raw.exec(counter.constData());
}

struct Figures {
    double answerMs = -1;
    double freezeMs = 0;
    double colleagueWaitMs = 0;
    double peakAboveMiB = 0;
    double heldAfterMiB = 0;
};

// The request sent by the administrator while the colleague asks every 100 ms; the figures once
// the answer has come and the colleague's last request has been answered.
Figures measure(
    ServerChildProcess& server, Client& boss, Client& colleague, quint16 type, const Items& body, quint16 answerType)
{
    spin(1000);
    server.forgetFreezes();
    const qint64 rssBefore = server.memoryFigure("VmRSS");
    native_crowd::resetPeakRssOf(server.processId());
    Figures figures;
    QElapsedTimer clock;
    clock.start();
    boss.send(type, body);
    int requestId = 1000;
    while (figures.answerMs < 0 && clock.elapsed() < 600000) {
        QElapsedTimer wait;
        wait.start();
        colleague.send(kUsersByUserIdsRequest, Items().int32(++requestId).int64List({ 1 }));
        if (!colleague.waitFor(kUsersByUserIdsResponse, 600000)) {
            return Figures();
        }
        figures.colleagueWaitMs = std::max(figures.colleagueWaitMs, double(wait.nsecsElapsed()) / 1e6);
        while (wait.elapsed() < 100 && figures.answerMs < 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (boss.hasReceived(answerType)) {
                figures.answerMs = double(clock.nsecsElapsed()) / 1e6;
            }
        }
        if (figures.answerMs < 0 && boss.hasReceived(answerType)) {
            figures.answerMs = double(clock.nsecsElapsed()) / 1e6;
        }
    }
    boss.waitFor(answerType, 1);
    // What the request left for later (the UDP side's copy, sync notices) runs meanwhile.
    spin(2000);
    figures.freezeMs = double(server.longestFreezeMsec());
    figures.peakAboveMiB = double(server.memoryFigure("VmHWM") - rssBefore) / (1024 * 1024);
    figures.heldAfterMiB = double(server.memoryFigure("VmRSS") - rssBefore) / (1024 * 1024);
    return figures;
}

// An import of users each listing the same rooms, named from the prefix.
Items importBody(qint32 requestId, const QString& prefix, int users, const QList<qint64>& roomIds)
{
    Items records;
    for (int i = 0; i < users; ++i) {
        records.byteArray(Items()
                              .string(QStringLiteral("%1 %2").arg(prefix).arg(i))
                              .string(kPassword)
                              .int8(0)
                              .boolean(false)
                              .byteArray({})
                              .int64List(roomIds)
                              .int64List({})
                              .bytes());
    }
    return Items().int32(requestId).byteArray(records.bytes());
}

void report(benchmark::State& state, const char* name, const Figures& figures)
{
    const std::string prefix(name);
    state.counters[prefix + "_answer_ms"] = figures.answerMs;
    state.counters[prefix + "_freeze_ms"] = figures.freezeMs;
    state.counters[prefix + "_colleague_wait_ms"] = figures.colleagueWaitMs;
    state.counters[prefix + "_peak_above_MiB"] = figures.peakAboveMiB;
    state.counters[prefix + "_held_after_MiB"] = figures.heldAfterMiB;
}

// The requests that only the organisation is large enough for.
struct LargeCounts {
    Figures addToAliceRooms;
    Figures smallImport;
    Figures import;
    Figures renameWithoutGrants;
    Figures renameWithGrants;
};

bool measureLargeCounts(
    ServerChildProcess& server, Client& boss, Client& colleague, const Database& database, LargeCounts* large)
{
    large->addToAliceRooms = measure(server, boss, colleague, kAddUserToPublicRoomsRequest,
        Items().int32(21).int64(database.secondNewcomer).int64List(database.aliceRoomIds),
        kAddUserToPublicRoomsResponse);
    const QList<qint64> importedRoomIds = database.smallRoomIds.mid(0, kImportedRoomsEach);
    large->smallImport = measure(server, boss, colleague, kImportUsersRequest,
        importBody(22, QStringLiteral("first import"), 10, importedRoomIds), kImportUsersResponse);
    large->import = measure(server, boss, colleague, kImportUsersRequest,
        importBody(23, QStringLiteral("second import"), 100, importedRoomIds), kImportUsersResponse);
    large->renameWithoutGrants = measure(server, boss, colleague, kRenamePublicRoomRequest,
        Items().int32(24).int64(database.general).string(QStringLiteral("General 2")), kRenamePublicRoomResponse);
    // Alice's session lives on while General is renamed again, its grants with it.
    std::unique_ptr<Client> alice = native_crowd::logIn(server.port(), QStringLiteral("alice"), kPassword);
    if (!alice) {
        return false;
    }
    QList<qint64> others = database.generalMemberIds;
    others.removeOne(database.alice);
    alice->send(kSetRemoteControlEnabledRequest, Items().int32(3).int64(database.general).int64List(others));
    if (!alice->waitFor(kSetRemoteControlEnabledResponse, 60000)) {
        return false;
    }
    large->renameWithGrants = measure(server, boss, colleague, kRenamePublicRoomRequest,
        Items().int32(25).int64(database.general).string(QStringLiteral("General 3")), kRenamePublicRoomResponse);
    // The deletions below are measured without grants, as before.
    alice->send(kSetRemoteControlEnabledRequest, Items().int32(4).int64(database.general).int64List({}));
    return alice->waitFor(kSetRemoteControlEnabledResponse, 60000).has_value() && large->addToAliceRooms.answerMs >= 0
        && large->smallImport.answerMs >= 0 && large->import.answerMs >= 0 && large->renameWithoutGrants.answerMs >= 0
        && large->renameWithGrants.answerMs >= 0;
}

// The requests on one database; false when the server or a client failed.
bool run(const Layout& layout, Figures* add, Figures* bigRoom, Figures* general, qint64* memberships,
    double* rawGeneralMessagesDeleteMs, LargeCounts* large = nullptr)
{
    QString databasePath;
    Database database;
    ServerChildProcess server([&](Engine& engine) { fill(engine, layout, databasePath, &database); }, {},
        [&](const QString& path) { databasePath = path; });
    if (server.port() == 0) {
        return false;
    }
    std::unique_ptr<Client> boss = native_crowd::logIn(server.port(), QStringLiteral("boss"), kPassword);
    std::unique_ptr<Client> carol = native_crowd::logIn(server.port(), QStringLiteral("carol"), kPassword);
    if (!boss || !carol) {
        return false;
    }
    *memberships = database.memberships;
    *rawGeneralMessagesDeleteMs = database.rawGeneralMessagesDeleteMs;
    *add = measure(server, *boss, *carol, kAddUserToPublicRoomsRequest,
        Items().int32(11).int64(database.newcomer).int64List(database.smallRoomIds.mid(0, kAddedRooms)),
        kAddUserToPublicRoomsResponse);
    if (large != nullptr) {
        if (!measureLargeCounts(server, *boss, *carol, database, large)) {
            return false;
        }
    }
    if (database.bigRoom != 0) {
        *bigRoom = measure(
            server, *boss, *carol, kDeleteRoomRequest, Items().int32(12).int64(database.bigRoom), kDeleteRoomResponse);
    }
    *general = measure(
        server, *boss, *carol, kDeleteRoomRequest, Items().int32(13).int64(database.general), kDeleteRoomResponse);
    return add->answerMs >= 0 && general->answerMs >= 0 && (database.bigRoom == 0 || bigRoom->answerMs >= 0);
}

void BM_ManyMembershipsInOneRequest(benchmark::State& state)
{
    const qint64 messages = state.range(0);
    for (auto _ : state) {
        Figures smallAdd;
        Figures smallBig;
        Figures smallGeneral;
        qint64 smallMemberships = 0;
        double smallRawMs = 0;
        if (!run(Layout { 2300, 502, 1, 0, messages * 23 / 100 }, &smallAdd, &smallBig, &smallGeneral,
                &smallMemberships, &smallRawMs)) {
            state.SkipWithError("the small database's run failed");
            return;
        }
        Figures add;
        Figures bigRoom;
        Figures general;
        qint64 memberships = 0;
        double rawMs = 0;
        LargeCounts large;
        if (!run(Layout { 10000, 3000, 5, kBigRoomMembers, messages, kAliceRooms }, &add, &bigRoom, &general,
                &memberships, &rawMs, &large)) {
            state.SkipWithError("the organisation's run failed");
            return;
        }
        report(state, "small_add_500_rooms", smallAdd);
        report(state, "small_delete_general", smallGeneral);
        report(state, "add_500_rooms", add);
        report(state, "delete_3546_members", bigRoom);
        report(state, "delete_general", general);
        report(state, "add_10000_rooms", large.addToAliceRooms);
        report(state, "import_20000_memberships", large.smallImport);
        report(state, "import_200000_memberships", large.import);
        report(state, "rename_no_grants", large.renameWithoutGrants);
        report(state, "rename_9999_grants", large.renameWithGrants);
        state.counters["add_10000_to_500_ratio"] = large.addToAliceRooms.answerMs / add.answerMs;
        state.counters["import_200000_to_20000_ratio"] = large.import.answerMs / large.smallImport.answerMs;
        state.counters["rename_grants_to_none_ratio"]
            = large.renameWithGrants.answerMs / large.renameWithoutGrants.answerMs;
        state.counters["raw_delete_general_messages_ms"] = rawMs;
        state.counters["small_raw_delete_general_messages_ms"] = smallRawMs;
        state.counters["delete_general_to_raw_ratio"] = general.answerMs / rawMs;
        state.counters["memberships"] = double(memberships);
        state.counters["small_memberships"] = double(smallMemberships);
        state.counters["add_to_small_ratio"] = add.answerMs / smallAdd.answerMs;
        state.counters["delete_3546_to_small_general_ratio"] = bigRoom.answerMs / smallGeneral.answerMs;
        state.counters["delete_general_to_small_general_ratio"] = general.answerMs / smallGeneral.answerMs;
    }
}
BENCHMARK(BM_ManyMembershipsInOneRequest)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
