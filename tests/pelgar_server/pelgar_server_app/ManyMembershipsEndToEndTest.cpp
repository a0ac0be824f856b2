// One request that makes thousands of memberships, against the real executable: a user added to
// thousands of rooms, an import whose accounts list hundreds of rooms each. Other clients are
// answered while it runs, what was answered is on disk after a stop, and a stop while it runs
// ends in time and leaves a database the next start serves from.
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserEngine.h"

#include <QDateTime>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <utility>

namespace many_memberships_end_to_end_test {

using raw_protocol::Client;
using raw_protocol::Items;
using raw_protocol::Message;

constexpr quint16 kUsersByUserIdsRequest = 99;
constexpr quint16 kUsersByUserIdsResponse = 100;
constexpr quint16 kImportUsersRequest = 362;
constexpr quint16 kImportUsersResponse = 363;
constexpr quint16 kAddUserToPublicRoomsRequest = 372;
constexpr quint16 kAddUserToPublicRoomsResponse = 373;
constexpr quint16 kSetUserStatusRequest = 178;
constexpr quint16 kSetUserStatusResponse = 179;
constexpr qint8 kDeletionInProgress = 2;
const QString kPassword = QStringLiteral("Secret-1");
// Enough that the server needs many slices for them.
constexpr int kRooms = 3000;
constexpr int kImportedUsers = 6;
constexpr int kRoomsPerImportedUser = 500;
constexpr int kImportedMemberships = kImportedUsers * kRoomsPerImportedUser;

// The first column of a query's rows on the server's database, read while no server has it open.
QList<qint64> numbersOf(const QString& storageDir, const QString& sql)
{
    sqlite3* db = nullptr;
    QList<qint64> numbers;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open(serverDatabasePath(storageDir).toUtf8().constData(), &db) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            numbers.append(sqlite3_column_int64(statement, 0));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return numbers;
}

qint64 countOf(const QString& storageDir, const QString& sql)
{
    return numbersOf(storageDir, sql).value(0, -1);
}

// Memberships whose user or room is not there.
const QString kOrphanMemberships = QStringLiteral(
    "SELECT COUNT(*) FROM USER_TO_ROOM_RELATION WHERE USER_ID NOT IN (SELECT USER_ID FROM USER) OR ROOM_ID NOT IN "
    "(SELECT ROOM_ID FROM ROOM)");

QString membershipsOf(const QString& userNamePattern)
{
    return QStringLiteral("SELECT COUNT(*) FROM USER_TO_ROOM_RELATION WHERE USER_ID IN (SELECT USER_ID FROM USER WHERE "
                          "USER_NAME LIKE '%1')")
        .arg(userNamePattern);
}

// A logged-in connection.
struct Peer {
    Peer(quint16 port, const QString& userName)
        : client(port)
    {
        raw_protocol::handshake(client, ++requestId, port);
        userId = raw_protocol::login(client, ++requestId, userName, kPassword).userId;
    }
    Items request() { return Items().int32(++requestId); }

    Client client;
    qint64 userId = 0;
    qint32 requestId = 0;
};

class ManyMembershipsEndToEndTest : public ::testing::Test {
public:
    void SetUp() override
    {
        storageDir = test_support::makeScratchDir(QStringLiteral("memberships")) + QStringLiteral("/storage");
        prepareServerStorage(storageDir, [this](Engine& engine) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            for (const auto& [userName, isAdmin] :
                { std::pair("boss", true), std::pair("alice", false), std::pair("carol", false) }) {
                const qint64 userId = engine.userEngine()->nextUserId();
                engine.userEngine()->createUser(
                    User(userId, QString::fromLatin1(userName), User::passwordHashFromPassword(kPassword),
                        UserStatus::Active, isAdmin, UserProperties(), now, now));
                if (isAdmin) {
                    bossId = userId;
                }
            }
            for (int i = 0; i < kRooms; ++i) {
                roomIds.append(addPublicRoom(engine, QStringLiteral("room %1").arg(i), { bossId }));
            }
        });
        ASSERT_FALSE(HasFailure());
        port = server.startListening(storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
    }

    // The body of an import of accounts that each list the last rooms.
    Items importBody(Peer& sender) const
    {
        Items records;
        for (int i = 0; i < kImportedUsers; ++i) {
            records.byteArray(Items()
                                  .string(QStringLiteral("imported%1").arg(i))
                                  .string(kPassword)
                                  .int8(0)
                                  .boolean(false)
                                  .byteArray({})
                                  .int64List(roomIds.mid(kRooms - kRoomsPerImportedUser))
                                  .int64List({})
                                  .bytes());
        }
        return sender.request().byteArray(records.bytes());
    }

    QString storageDir;
    ServerProcess server;
    quint16 port = 0;
    qint64 bossId = 0;
    QList<qint64> roomIds;
};

struct BulkCase {
    const char* name;
    quint16 answerType;
    // The request's type and body as the administrator sends it; after a stop, what is left of it.
    std::function<std::pair<quint16, Items>(ManyMembershipsEndToEndTest&, Peer& boss, Peer& alice)> request;
    std::function<std::pair<quint16, Items>(ManyMembershipsEndToEndTest&, Peer& boss, Peer& alice)> rest;
    // The memberships it makes, by a LIKE pattern of their users' names.
    QString userNamePattern;
    int memberships;
};

void PrintTo(const BulkCase& test, std::ostream* os)
{
    *os << test.name;
}

const BulkCase kBulkCases[] = {
    { "AUserAddedToThousandsOfRooms", kAddUserToPublicRoomsResponse,
        [](ManyMembershipsEndToEndTest& test, Peer& boss, Peer& alice) {
            return std::pair(kAddUserToPublicRoomsRequest, boss.request().int64(alice.userId).int64List(test.roomIds));
        },
        // The rooms she is not in yet: the gate refuses a request that names one she is in.
        [](ManyMembershipsEndToEndTest& test, Peer& boss, Peer& alice) {
            const QList<qint64> missing = numbersOf(test.storageDir,
                QStringLiteral("SELECT ROOM_ID FROM ROOM WHERE ROOM_ID NOT IN (SELECT ROOM_ID FROM "
                               "USER_TO_ROOM_RELATION WHERE USER_ID = %1) ORDER BY ROOM_ID")
                    .arg(alice.userId));
            return std::pair(kAddUserToPublicRoomsRequest, boss.request().int64(alice.userId).int64List(missing));
        },
        QStringLiteral("alice"), kRooms },
    // Sent again, the accounts made are skipped and the others made: an account made before the
    // stop has every room it lists.
    { "AnImportOfThousandsOfMemberships", kImportUsersResponse,
        [](ManyMembershipsEndToEndTest& test, Peer& boss, Peer&) {
            return std::pair(kImportUsersRequest, test.importBody(boss));
        },
        [](ManyMembershipsEndToEndTest& test, Peer& boss, Peer&) {
            return std::pair(kImportUsersRequest, test.importBody(boss));
        },
        QStringLiteral("imported%"), kImportedMemberships },
};

// Sends the request with a user record asked for right behind it on the same connection, whose
// frames come in the order the server answers: that one is answered first, between the slices of
// the request.
void sendWhileOthersAreAnswered(const BulkCase& test, ManyMembershipsEndToEndTest& fixture, Peer& boss, Peer& alice)
{
    const auto [type, body] = test.request(fixture, boss, alice);
    boss.client.send(type, body);
    boss.client.send(kUsersByUserIdsRequest, boss.request().int64List({ fixture.bossId }));
    ASSERT_TRUE(boss.client.waitFor(kUsersByUserIdsResponse, 120000));
    EXPECT_FALSE(boss.client.hasReceived(test.answerType));
}

class BulkRequestTest : public ManyMembershipsEndToEndTest, public ::testing::WithParamInterface<BulkCase> { };

// Answered whole after the others, and whole on disk after a stop. (How long one slice holds the
// event loop is membership_change_bench's and accounts_bench's to tell.)
TEST_P(BulkRequestTest, OthersAreAnsweredMeanwhileAndTheAnswerIsWholeOnDisk)
{
    Peer boss(port, QStringLiteral("boss"));
    Peer alice(port, QStringLiteral("alice"));
    Peer carol(port, QStringLiteral("carol"));
    ASSERT_NO_FATAL_FAILURE(sendWhileOthersAreAnswered(GetParam(), *this, boss, alice));
    while (!boss.client.hasReceived(GetParam().answerType)) {
        carol.client.send(kUsersByUserIdsRequest, carol.request().int64List({ bossId }));
        ASSERT_TRUE(carol.client.waitFor(kUsersByUserIdsResponse, 120000));
    }
    const std::optional<Message> answer = boss.client.waitFor(GetParam().answerType);
    ASSERT_TRUE(answer);
    EXPECT_EQ(raw_protocol::commonErrorText(*answer, 1), QString());

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished(120000));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_EQ(countOf(storageDir, membershipsOf(GetParam().userNamePattern)), GetParam().memberships);
    EXPECT_EQ(countOf(storageDir, kOrphanMemberships), 0);
}

// A stop while the slices run, clean or by SIGKILL: a clean one ends the server in its usual time.
// What the slices made so far is whole (an imported account with all its rooms, or none of it);
// the next start serves from it, and the rest, asked for again, completes every record.
class BulkStopTest : public ManyMembershipsEndToEndTest,
                     public ::testing::WithParamInterface<std::tuple<BulkCase, int>> { };

TEST_P(BulkStopTest, AStopWhileItRunsLeavesWholeRecordsAndTheRestAskedAgainCompletesThem)
{
    const auto& [test, stopSignal] = GetParam();
    qint64 aliceId = 0;
    {
        Peer boss(port, QStringLiteral("boss"));
        Peer alice(port, QStringLiteral("alice"));
        aliceId = alice.userId;
        ASSERT_NO_FATAL_FAILURE(sendWhileOthersAreAnswered(test, *this, boss, alice));
        server.sendSignal(stopSignal);
        // Generous for a loaded machine and the sanitizers.
        ASSERT_TRUE(server.waitForFinished(120000));
        if (stopSignal == SIGTERM) {
            EXPECT_EQ(server.exitCode(), 0);
        }
    }
    EXPECT_LE(countOf(storageDir, membershipsOf(test.userNamePattern)), test.memberships);
    EXPECT_EQ(countOf(storageDir, kOrphanMemberships), 0);

    ServerProcess again;
    const quint16 againPort = again.startListening(storageDir);
    ASSERT_NE(againPort, 0) << again.output().toStdString();
    Peer boss(againPort, QStringLiteral("boss"));
    Peer alice(againPort, QStringLiteral("alice"));
    ASSERT_EQ(alice.userId, aliceId);
    const auto [type, body] = test.rest(*this, boss, alice);
    boss.client.send(type, body);
    const std::optional<Message> answer = boss.client.waitFor(test.answerType, 120000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(raw_protocol::commonErrorText(*answer, 1), QString());
    again.sendSignal(SIGTERM);
    ASSERT_TRUE(again.waitForFinished(120000));
    EXPECT_EQ(countOf(storageDir, kOrphanMemberships), 0);
    EXPECT_EQ(countOf(storageDir, membershipsOf(test.userNamePattern)), test.memberships);
    if (test.answerType == kImportUsersResponse) {
        EXPECT_EQ(countOf(storageDir, QStringLiteral("SELECT COUNT(*) FROM USER WHERE USER_NAME LIKE 'imported%'")),
            kImportedUsers);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, BulkStopTest,
    ::testing::Combine(::testing::ValuesIn(kBulkCases), ::testing::Values(SIGTERM, SIGKILL)),
    [](const ::testing::TestParamInfo<std::tuple<BulkCase, int>>& param) {
        return std::string(std::get<0>(param.param).name)
            + (std::get<1>(param.param) == SIGTERM ? "_Terminated" : "_Killed");
    });

INSTANTIATE_TEST_SUITE_P(Requests, BulkRequestTest, ::testing::ValuesIn(kBulkCases),
    [](const ::testing::TestParamInfo<BulkCase>& param) { return std::string(param.param.name); });

// A user whose deletion has begun joins none of the thousands of rooms asked for her, whether it
// began before the request (Carol) or while its slices run (Alice, marked by a request that is
// answered between them): the answer says why, and what the slices had made is gone with it.
TEST_F(ManyMembershipsEndToEndTest, AUserMarkedForDeletionJoinsNoneOfTheRoomsAskedForHer)
{
    Peer boss(port, QStringLiteral("boss"));
    Peer alice(port, QStringLiteral("alice"));
    Peer carol(port, QStringLiteral("carol"));
    const auto markForDeletion = [&boss](qint64 userId) {
        boss.client.send(kSetUserStatusRequest, boss.request().int64(userId).int8(kDeletionInProgress));
    };
    const auto addToEveryRoom = [this, &boss](qint64 userId) {
        boss.client.send(kAddUserToPublicRoomsRequest, boss.request().int64(userId).int64List(roomIds));
    };

    markForDeletion(carol.userId);
    ASSERT_TRUE(boss.client.waitFor(kSetUserStatusResponse, 120000));
    addToEveryRoom(carol.userId);
    std::optional<Message> refused = boss.client.waitFor(kAddUserToPublicRoomsResponse, 120000);
    ASSERT_TRUE(refused);
    EXPECT_EQ(
        raw_protocol::commonErrorText(*refused, 1), QStringLiteral("Permission denied: User deletion is in progress."));

    addToEveryRoom(alice.userId);
    markForDeletion(alice.userId);
    ASSERT_TRUE(boss.client.waitFor(kSetUserStatusResponse, 120000));
    // On a loaded machine the connection's thread may hand the mark over only after the last slice:
    // then the add is whole, and her deletion takes its memberships with her.
    const bool isAddedFirst = boss.client.hasReceived(kAddUserToPublicRoomsResponse);
    refused = boss.client.waitFor(kAddUserToPublicRoomsResponse, 120000);
    ASSERT_TRUE(refused);
    if (isAddedFirst) {
        EXPECT_EQ(raw_protocol::commonErrorText(*refused, 1), QString());
        EXPECT_TRUE(runUntil([&] { return countOf(storageDir, membershipsOf(QStringLiteral("alice"))) == 0; }, 120000));
    } else {
        EXPECT_EQ(raw_protocol::commonErrorText(*refused, 1), QStringLiteral("User deletion is in progress."));
    }

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished(120000));
    EXPECT_EQ(countOf(storageDir, membershipsOf(QStringLiteral("alice"))), 0);
    EXPECT_EQ(countOf(storageDir, membershipsOf(QStringLiteral("carol"))), 0);
}

} // namespace many_memberships_end_to_end_test
