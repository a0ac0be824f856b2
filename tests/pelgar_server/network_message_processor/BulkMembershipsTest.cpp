// Requests that make thousands of memberships at once, run in slices of the main thread: what
// they make when the room, the user or the same request comes between two slices.
#include "HandlerInboxFixture.h"

#include "AddUserToPublicRoomsRequest.h"
#include "AddUserToPublicRoomsResponse.h"
#include "ImportUsersRequest.h"
#include "ImportUsersResponse.h"
#include "RoomAccessChangeNotifier.h"
#include "UserDao.h"
#include "UserSet.h"
#include "UserToImport.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationSet.h"
#include "storage_impl/DaoContext.h"

#include <QSet>

#include <memory>

namespace bulk_memberships_test {

using namespace client_server_protocol;
using namespace handler_test;

// Enough rooms that adding a user to all of them takes several slices.
constexpr int kRooms = 3000;
constexpr qint64 kFirstRoom = 1000;
constexpr qint64 kLastRoom = kFirstRoom + kRooms - 1;
constexpr int kImportedUsers = 5;
constexpr int kRoomsPerImportedUser = 600;

class BulkMembershipsTest : public HandlerInboxTest {
public:
    using HandlerInboxTest::answer;

    void SetUp() override
    {
        HandlerInboxTest::SetUp();
        addPeople();
        for (qint64 roomId = kFirstRoom; roomId <= kLastRoom; ++roomId) {
            addRoom(roomId, { kAlice });
        }
        reserveFixedIds();
        endTurn();
    }

    // Starts the request as the user sends it: the gate and the first slice run now, the answer
    // comes into *answer later.
    void start(const Request& request, qint64 userId, std::unique_ptr<NetworkMessage>* answer)
    {
        ASSERT_NO_FATAL_FAILURE(launch(request, userId, answer));
        ASSERT_EQ(*answer, nullptr) << "answered in one slice";
    }

    // As start(), but the answer may come in the first slice already: a slice ends by time, and
    // what is left of a request may be small.
    void launch(const Request& request, qint64 userId, std::unique_ptr<NetworkMessage>* answer)
    {
        const RequestAdmission admission = m_processor->admit(request, sessionOf(userId)->userSessionId());
        ASSERT_NE(admission.handler, nullptr) << admission.answer->toString().toStdString();
        QObject::connect(admission.handler, &RequestHandler::responseCreated,
            [answer](Response* response) { answer->reset(response); });
        admission.handler->start();
    }

    static QList<qint64> allRooms()
    {
        QList<qint64> roomIds;
        for (qint64 roomId = kFirstRoom; roomId <= kLastRoom; ++roomId) {
            roomIds.append(roomId);
        }
        return roomIds;
    }

    QList<qint64> roomsOf(qint64 userId) const { return m_engine->userToRoomRelationEngine()->roomIdsByUserId(userId); }
};

struct AddCase {
    const char* name;
    // What another request does between the first two slices.
    std::function<void(BulkMembershipsTest&, Engine*)> meanwhile;
    QString errorText;
    QList<qint64> answeredRooms;
    QList<qint64> memberships;
};

void PrintTo(const AddCase& test, std::ostream* os)
{
    *os << test.name;
}

QList<qint64> allButLastRoom()
{
    QList<qint64> roomIds;
    for (qint64 roomId = kFirstRoom; roomId < kLastRoom; ++roomId) {
        roomIds.append(roomId);
    }
    return roomIds;
}

QList<qint64> everyRoom()
{
    return allButLastRoom() << kLastRoom;
}

class AddToManyRoomsTest : public BulkMembershipsTest, public testing::WithParamInterface<AddCase> { };

TEST_P(AddToManyRoomsTest, WhatCameMeanwhileLeavesNoHalfState)
{
    std::unique_ptr<NetworkMessage> answer;
    ASSERT_NO_FATAL_FAILURE(
        start(AddUserToPublicRoomsRequest(kRequestId, kCarol, FlatSet<qint64>(allRooms())), kAdmin, &answer));
    GetParam().meanwhile(*this, m_engine.get());
    ASSERT_TRUE(runUntil([&] { return answer != nullptr; }, 120000));

    ASSERT_EQ(answer->type(), AddUserToPublicRoomsResponse::kType);
    const auto& response = static_cast<const AddUserToPublicRoomsResponse&>(*answer);
    expectError(response.error(), GetParam().errorText);
    EXPECT_EQ(response.userAddedToRoomIds(), GetParam().answeredRooms);
    EXPECT_EQ(roomsOf(kCarol), GetParam().memberships);
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, AddToManyRoomsTest,
    testing::Values(AddCase { "Nothing", [](BulkMembershipsTest&, Engine*) {}, {}, everyRoom(), everyRoom() },
        AddCase { "TheLastRoomDeleted",
            [](BulkMembershipsTest&, Engine* engine) { engine->roomEngine()->deleteRoom(kLastRoom); }, {},
            allButLastRoom(), allButLastRoom() },
        // What this request made goes again, also from rooms the answer would have listed.
        AddCase { "TheUserMarkedForDeletion",
            [](BulkMembershipsTest&, Engine* engine) {
                engine->userEngine()->updateUser(
                    engine->userEngine()->userByUserId(kCarol).withStatus(UserStatus::DeletionInProgress));
            },
            QStringLiteral("User deletion is in progress."), {}, {} },
        AddCase { "TheUserDeleted",
            [](BulkMembershipsTest&, Engine* engine) { engine->userEngine()->deleteUser(kCarol); },
            QStringLiteral("User not found by userId=4."), {}, {} },
        // The gate finds her in the rooms of the first slice already.
        AddCase { "TheSameRequestAgain",
            [](BulkMembershipsTest& test, Engine*) {
                const auto again = test.answer<AddUserToPublicRoomsResponse>(
                    AddUserToPublicRoomsRequest(kRequestId, kCarol, FlatSet<qint64>(everyRoom())), kAdmin);
                expectError(again.error(), QStringLiteral("Permission denied: User is already in Room."));
            },
            {}, everyRoom(), everyRoom() }),
    [](const testing::TestParamInfo<AddCase>& param) { return std::string(param.param.name); });

UserToImport record(int index)
{
    UserToImport user;
    user.isNull = false;
    user.userName = QStringLiteral("imported%1").arg(index);
    user.password = QStringLiteral("p");
    user.status = UserStatus::Active;
    QList<qint64> roomIds;
    for (qint64 roomId = kLastRoom - kRoomsPerImportedUser + 1; roomId <= kLastRoom; ++roomId) {
        roomIds.append(roomId);
    }
    user.roomIds = FlatSet<qint64>(roomIds);
    return user;
}

QList<UserToImport> records()
{
    QList<UserToImport> users;
    for (int i = 0; i < kImportedUsers; ++i) {
        users.append(record(i));
    }
    return users;
}

struct ImportCase {
    const char* name;
    std::function<void(BulkMembershipsTest&, Engine*)> meanwhile;
    // The accounts made, and the rooms each has.
    int accounts;
    int roomsEach;
};

void PrintTo(const ImportCase& test, std::ostream* os)
{
    *os << test.name;
}

class ImportOfManyMembershipsTest : public BulkMembershipsTest, public testing::WithParamInterface<ImportCase> { };

// Each account made is there once, with every room that still exists, and the accounts the
// import was told of hold no membership once gone.
TEST_P(ImportOfManyMembershipsTest, WhatCameMeanwhileLeavesNoHalfState)
{
    std::unique_ptr<NetworkMessage> answer;
    ASSERT_NO_FATAL_FAILURE(start(ImportUsersRequest(kRequestId, records()), kAdmin, &answer));
    GetParam().meanwhile(*this, m_engine.get());
    ASSERT_TRUE(runUntil([&] { return answer != nullptr; }, 120000));

    ASSERT_EQ(answer->type(), ImportUsersResponse::kType);
    expectError(static_cast<const ImportUsersResponse&>(*answer).error(), {});
    int accounts = 0;
    for (int i = 0; i < kImportedUsers; ++i) {
        const User user = m_engine->userEngine()->userByUserName(record(i).userName);
        if (!user.isNull()) {
            ++accounts;
            EXPECT_EQ(roomsOf(user.userId()).size(), GetParam().roomsEach) << i;
        }
    }
    EXPECT_EQ(accounts, GetParam().accounts);
    // No membership of anybody who is not there, in a room that is not there.
    const UserToRoomRelationSet all = m_engine->userToRoomRelationEngine()->allUserToRoomRelations();
    for (const UserToRoomRelation& relation : all) {
        ASSERT_FALSE(m_engine->userEngine()->userByUserId(relation.userId()).isNull()) << relation.userId();
        ASSERT_FALSE(m_engine->roomEngine()->roomByRoomId(relation.roomId()).isNull()) << relation.roomId();
    }
    EXPECT_EQ(all.size(), roomsOf(kAlice).size() + accounts * GetParam().roomsEach);
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, ImportOfManyMembershipsTest,
    testing::Values(
        ImportCase { "Nothing", [](BulkMembershipsTest&, Engine*) {}, kImportedUsers, kRoomsPerImportedUser },
        ImportCase { "TheLastRoomDeleted",
            [](BulkMembershipsTest&, Engine* engine) { engine->roomEngine()->deleteRoom(kLastRoom); }, kImportedUsers,
            kRoomsPerImportedUser - 1 },
        ImportCase { "TheFirstAccountDeleted",
            [](BulkMembershipsTest&, Engine* engine) {
                engine->userEngine()->deleteUser(
                    engine->userEngine()->userByUserName(QStringLiteral("imported0")).userId());
            },
            kImportedUsers - 1, kRoomsPerImportedUser },
        // Both make accounts in turn; none is made twice.
        ImportCase { "TheSameImportAgain",
            [](BulkMembershipsTest& test, Engine*) {
                std::unique_ptr<NetworkMessage> again;
                ASSERT_NO_FATAL_FAILURE(test.launch(ImportUsersRequest(kRequestId, records()), kAdmin, &again));
                ASSERT_TRUE(runUntil([&] { return again != nullptr; }, 120000));
                expectError(static_cast<const ImportUsersResponse&>(*again).error(), {});
            },
            kImportedUsers, kRoomsPerImportedUser }),
    [](const testing::TestParamInfo<ImportCase>& param) { return std::string(param.param.name); });

// The disk fills between two slices: the import is answered with the storage's failure, and what
// keeps membership outside the engine has learnt of every account it made.
TEST_F(BulkMembershipsTest, AnImportThatFailsHalfWayHasAnnouncedEveryAccountItMade)
{
    QSet<qint64> announced;
    QObject::connect(m_server->roomAccessChangeNotifier(), &RoomAccessChangeNotifier::roomAccessChanged,
        [&announced](const RoomAccessChange& change) {
            for (const qint64 userId : change.userIds) {
                announced.insert(userId);
            }
        });
    std::unique_ptr<NetworkMessage> answer;
    ASSERT_NO_FATAL_FAILURE(start(ImportUsersRequest(kRequestId, records()), kAdmin, &answer));
    m_sqliteStorage->daoContext()->execute(QStringLiteral("PRAGMA max_page_count = 1"));
    ASSERT_TRUE(runUntil([&] { return answer != nullptr; }, 120000));
    m_sqliteStorage->daoContext()->execute(QStringLiteral("PRAGMA max_page_count = 1073741823"));

    ASSERT_EQ(answer->type(), ImportUsersResponse::kType);
    expectError(static_cast<const ImportUsersResponse&>(*answer).error(), QStringLiteral("database or disk is full"));
    int made = 0;
    for (int i = 0; i < kImportedUsers; ++i) {
        const User user = m_engine->userEngine()->userByUserName(record(i).userName);
        if (!user.isNull()) {
            ++made;
            EXPECT_TRUE(announced.contains(user.userId())) << i;
        }
    }
    EXPECT_GT(made, 0);
}

// The storage fails between an account and its rooms: that account is not made at all, those
// before it are whole in the table as in the engine, and the same import sent again makes the
// rest, each with all its rooms.
TEST_F(BulkMembershipsTest, AnAccountCutFromItsRoomsIsNotMadeAndTheImportSentAgainMakesEveryAccountWhole)
{
    storage_impl::DaoContext* database = m_sqliteStorage->daoContext();
    database->execute(QStringLiteral("CREATE TEMP TRIGGER cut_import BEFORE INSERT ON main.USER_TO_ROOM_RELATION "
                                     "WHEN NEW.ROOM_ID = %1 AND (SELECT USER_NAME FROM main.USER WHERE USER_ID = "
                                     "NEW.USER_ID) = 'imported2' BEGIN SELECT RAISE(ABORT, 'cut off'); END")
                          .arg(kLastRoom));
    const auto import = [this] {
        std::unique_ptr<NetworkMessage> answer;
        launch(ImportUsersRequest(kRequestId, records()), kAdmin, &answer);
        EXPECT_TRUE(runUntil([&] { return answer != nullptr; }, 120000));
        endTurn();
        return answer == nullptr ? ResponseError() : static_cast<const ImportUsersResponse&>(*answer).error();
    };
    const auto expectAccounts = [this](int whole) {
        for (int i = 0; i < kImportedUsers; ++i) {
            const QString userName = record(i).userName;
            const User user = m_engine->userEngine()->userByUserName(userName);
            const User stored = m_sqliteStorage->userDao()->selectUserByUserName(userName);
            ASSERT_EQ(user.isNull(), i >= whole) << i;
            ASSERT_EQ(stored.isNull(), i >= whole) << i;
            if (!user.isNull()) {
                EXPECT_EQ(roomsOf(user.userId()).size(), kRoomsPerImportedUser) << i;
                EXPECT_EQ(
                    m_sqliteStorage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(user.userId()).size(),
                    kRoomsPerImportedUser)
                    << i;
            }
        }
        EXPECT_EQ(m_sqliteStorage->userToRoomRelationDao()->selectAllUserToRoomRelations().size(),
            roomsOf(kAlice).size() + whole * kRoomsPerImportedUser);
    };

    expectError(import(), QStringLiteral("constraint failed"));
    ASSERT_NO_FATAL_FAILURE(expectAccounts(2));

    database->execute(QStringLiteral("DROP TRIGGER cut_import"));
    expectError(import(), {});
    ASSERT_NO_FATAL_FAILURE(expectAccounts(kImportedUsers));
}

} // namespace bulk_memberships_test
