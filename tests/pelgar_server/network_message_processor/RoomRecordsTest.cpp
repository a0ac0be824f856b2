// A room's record with its memberships, as RoomsByRoomIdsRequest answers it: built once for all
// the members who ask, its answer's bytes after the request id made once on the thread pool, and
// built again after each kind of change that touches it.
#include "HandlerTestFixture.h"

#include "RequestAdmission.h"
#include "RoomEngine.h"
#include "RoomPermissions.h"
#include "RoomSet.h"
#include "RoomsByRoomIdsRequest.h"
#include "RoomsByRoomIdsResponse.h"
#include "SharedBodyTail.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"
#include "handlers/rooms/RoomRecords.h"

#include <QSignalBlocker>

#include <functional>
#include <map>
#include <memory>

namespace room_records_test {

using namespace client_server_protocol;
using network_message_processor_impl::RoomRecords;

constexpr qint64 kRoom = 10;
constexpr qint64 kSmallRoom = 11;
constexpr int kMembers = 30;
constexpr qint64 kOutsider = 40;

// Users 1 to 30 in room 10, a few of them with flags of their own; users 1 and 2 also in room 11;
// user 40 in no room.
class RoomRecordsTest : public handler_test::HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        QList<qint64> members;
        for (qint64 userId = 1; userId <= kMembers; ++userId) {
            addUser(userId);
            members.append(userId);
        }
        addUser(kOutsider);
        addRoom(kRoom, members);
        addRoom(kSmallRoom, { 1, 2 });
        relations()->updateUserToRoomRelation(UserToRoomRelation(
            1, kRoom, UserToRoomRelationProperties(true, false, true, false, RoomPermissions::allGranted())));
        relations()->updateUserToRoomRelation(
            UserToRoomRelation(2, kRoom, UserToRoomRelationProperties(false, true, false, true, RoomPermissions())));
        endTurn();
        m_records = RoomRecords::instance(m_engine.get());
    }

    UserToRoomRelationEngine* relations() const { return m_engine->userToRoomRelationEngine(); }

    // The answer as the handler made it before rooms' records were kept: read for this request.
    RoomsByRoomIdsResponse expected(qint32 requestId, qint64 userId, const QList<qint64>& roomIds) const
    {
        const RoomSet rooms
            = m_engine->roomEngine()->roomsByRoomIds(roomIds).filteredByRoomIds(relations()->roomIdsByUserId(userId));
        QList<UserToRoomRelation> memberships;
        for (const Room& room : rooms) {
            memberships.append(relations()->userToRoomRelationsByRoomId(room.roomId()).list());
        }
        return RoomsByRoomIdsResponse(requestId, rooms, UserToRoomRelationSet(memberships));
    }

    // Starts the request of the user's native connection (or a web call without one); the answer
    // lands in the slot, at once or later.
    std::shared_ptr<std::unique_ptr<Response>> start(
        qint32 requestId, qint64 userId, const QList<qint64>& roomIds, bool isNative = true)
    {
        const auto answered = std::make_shared<std::unique_ptr<Response>>();
        const RoomsByRoomIdsRequest request(requestId, FlatSet<qint64>(roomIds));
        const RequestAdmission admission = m_processor->admit(request, sessionOf(userId)->userSessionId(),
            isNative ? QByteArray("connection of ") + QByteArray::number(userId) : QByteArray());
        EXPECT_NE(admission.handler, nullptr);
        if (admission.handler != nullptr) {
            QObject::connect(admission.handler, &RequestHandler::responseCreated,
                [answered](Response* response) { answered->reset(response); });
            admission.handler->start();
        }
        return answered;
    }

    RoomsByRoomIdsResponse answerOf(const std::shared_ptr<std::unique_ptr<Response>>& answered)
    {
        EXPECT_TRUE(runUntil([&] { return *answered != nullptr; }));
        return *answered == nullptr ? RoomsByRoomIdsResponse() : static_cast<const RoomsByRoomIdsResponse&>(**answered);
    }

    // What the user's connection sends: both wire forms as made ahead, against the answer read
    // for the request.
    void expectWireForms(const RoomsByRoomIdsResponse& answer, qint64 userId, const QList<qint64>& roomIds)
    {
        const RoomsByRoomIdsResponse own = expected(answer.requestId(), userId, roomIds);
        ASSERT_NE(answer.sharedBodyTail(), nullptr);
        EXPECT_EQ(answer.preparedPayload(false), own.toByteArray(false)) << userId;
        const QByteArray compressed = answer.preparedPayload(true);
        EXPECT_EQ(compressed.left(4), own.toByteArray(true).left(4)) << userId;
        EXPECT_EQ(qUncompress(compressed.mid(4)), own.toArgs().toByteArray()) << userId;
        EXPECT_EQ(answer.rooms().toString(), own.rooms().toString());
        EXPECT_EQ(answer.userToRoomRelations().toString(), own.userToRoomRelations().toString());
    }

    RoomRecords* m_records = nullptr;
};

// All members ask at once, each with an id of its own: one record per room is read, one answer
// per set of rooms made, and each member is sent the bytes its own answer would have.
TEST_F(RoomRecordsTest, MembersAskingAtOnceShareOneAnswerEqualToEachOnesOwn)
{
    const QList<qint64> asked { kRoom, kSmallRoom, 99 };
    std::map<qint64, std::shared_ptr<std::unique_ptr<Response>>> pending;
    for (qint64 userId = 1; userId <= kMembers; ++userId) {
        pending[userId] = start(qint32(100 + userId), userId, asked);
    }
    std::map<qint64, RoomsByRoomIdsResponse> answers;
    for (const auto& [userId, answered] : pending) {
        answers[userId] = answerOf(answered);
        EXPECT_EQ(answers[userId].requestId(), 100 + userId);
        expectWireForms(answers[userId], userId, asked);
    }
    // Members of both rooms share one answer, members of room 10 alone another.
    EXPECT_EQ(answers[1].sharedBodyTail(), answers[2].sharedBodyTail());
    EXPECT_EQ(answers[3].sharedBodyTail(), answers[kMembers].sharedBodyTail());
    EXPECT_NE(answers[1].sharedBodyTail(), answers[3].sharedBodyTail());
    EXPECT_EQ(m_records->recordsBuilt(), 2U);
    EXPECT_EQ(m_records->answersMade(), 2U);

    // Asked again with nothing changed: answered at once from what is kept.
    const auto again = start(500, 7, asked);
    ASSERT_NE(*again, nullptr);
    EXPECT_EQ(static_cast<const RoomsByRoomIdsResponse&>(**again).sharedBodyTail(), answers[7].sharedBodyTail());
    EXPECT_EQ(m_records->answersMade(), 2U);
}

// A web call reads the same records, answered inside start without bytes made ahead.
TEST_F(RoomRecordsTest, AWebCallIsAnsweredAtOnceFromTheKeptRecords)
{
    const RoomsByRoomIdsResponse native = answerOf(start(8, 1, { kRoom }));
    const auto web = start(9, 1, { kRoom }, false);
    ASSERT_NE(*web, nullptr);
    const auto& webAnswer = static_cast<const RoomsByRoomIdsResponse&>(**web);
    EXPECT_EQ(webAnswer.sharedBodyTail(), nullptr);
    EXPECT_EQ(webAnswer.toByteArray(false), expected(9, 1, { kRoom }).toByteArray(false));
    EXPECT_EQ(webAnswer.userToRoomRelations().toString(), native.userToRoomRelations().toString());
    EXPECT_EQ(m_records->recordsBuilt(), 1U);
}

// Each kind of change that touches the room's record or a membership of it has the next answer
// read again, and that answer is what the room is now.
TEST_F(RoomRecordsTest, EachKindOfChangeHasTheRecordReadAgain)
{
    RoomEngine* rooms = m_engine->roomEngine();
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        { "a rename", [&] { rooms->updateRoom(rooms->roomByRoomId(kRoom).withRoomName(QStringLiteral("renamed"))); } },
        { "a room setting",
            [&] {
                const Room room = rooms->roomByRoomId(kRoom);
                rooms->updateRoom(room.withProperties(room.properties().withCanUserSelfAddToThisRoom(true)));
            } },
        { "a join",
            [&] {
                relations()->createUserToRoomRelation(
                    UserToRoomRelation(kOutsider, kRoom, UserToRoomRelationProperties()));
            } },
        { "a leave", [&] { relations()->deleteUserToRoomRelation(kOutsider, kRoom); } },
        { "a member's flags",
            [&] {
                relations()->updateUserToRoomRelation(UserToRoomRelation(
                    5, kRoom, UserToRoomRelationProperties(true, false, false, false, RoomPermissions())));
            } },
        { "a membership written with the engine's signals blocked",
            [&] {
                const QSignalBlocker blocker(m_engine.get());
                relations()->deleteUserToRoomRelation(6, kRoom);
            } },
        { "a member's deletion",
            [&] {
                m_engine->userEngine()->deleteUser(7);
                ASSERT_TRUE(runUntil([&] { return m_engine->userEngine()->userByUserId(7).isNull(); }));
            } },
    };
    qint32 requestId = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RoomsByRoomIdsResponse before = answerOf(start(++requestId, 3, { kRoom }));
        expectWireForms(before, 3, { kRoom });
        const quint64 built = m_records->recordsBuilt();
        c.change();
        endTurn();
        const RoomsByRoomIdsResponse after = answerOf(start(++requestId, 3, { kRoom }));
        expectWireForms(after, 3, { kRoom });
        EXPECT_GT(m_records->recordsBuilt(), built);
        EXPECT_NE(after.sharedBodyTail(), before.sharedBodyTail());
        EXPECT_NE(after.preparedPayload(false).mid(7), before.preparedPayload(false).mid(7));
    }
}

} // namespace room_records_test
