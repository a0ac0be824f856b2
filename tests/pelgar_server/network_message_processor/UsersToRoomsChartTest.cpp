// The users-to-rooms chart: the full chart for a client whose copy differs, a null one for a
// client that is up to date, answered from the thread pool.
#include "HandlerTestFixture.h"

#include "RequestAdmission.h"
#include "TextMessagePagesRequest.h"
#include "TextMessagePagesResponse.h"
#include "UsersToRoomsChart.h"
#include "UsersToRoomsChartParts.h"
#include "UsersToRoomsChartRequest.h"
#include "UsersToRoomsChartResponse.h"

#include <functional>
#include <memory>

namespace users_to_rooms_chart_test {

using namespace client_server_protocol;

constexpr qint64 kRoom = 10;

// Users 1 and 2 in room 10; user 3 in no room.
class UsersToRoomsChartTest : public handler_test::HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(1);
        addUser(2);
        addUser(3);
        addRoom(kRoom, { 1, 2 });
        endTurn();
    }

    UsersToRoomsChart chartFor(const QByteArray& clientChecksum, qint64 userId = 1)
    {
        const auto response = answer<UsersToRoomsChartResponse>(UsersToRoomsChartRequest(7, clientChecksum), userId);
        EXPECT_EQ(response.requestId(), 7);
        return response.chart();
    }
};

TEST_F(UsersToRoomsChartTest, AnEmptyChecksumGetsTheFullChartAndThatChartsChecksumANullOne)
{
    const UsersToRoomsChart chart = chartFor(QByteArray());
    ASSERT_FALSE(chart.isNull());
    EXPECT_EQ(chart.targetUserId(), 1);
    EXPECT_EQ(chart.userIdToLastModifiedPairs(), (QMap<qint64, qint64> { { 1, 1000 }, { 2, 1000 } }));
    EXPECT_EQ(chart.roomIdToLastModifiedPairs(), (QMap<qint64, qint64> { { kRoom, 2000 } }));
    EXPECT_EQ(chart.userToRoomRelations().userIds().list(), (QList<qint64> { 1, 2 }));

    EXPECT_TRUE(chartFor(chart.checksum()).isNull());
    // Another client's copy, or bytes that only start like the checksum, are not current.
    EXPECT_FALSE(chartFor(chart.checksum(), 2).isNull());
    EXPECT_FALSE(chartFor(chart.checksum().left(19)).isNull());
    EXPECT_FALSE(chartFor(chart.checksum() + '\0').isNull());
}

TEST_F(UsersToRoomsChartTest, AnyVisibleChangeMakesTheNextAnswerCarryTheFullChartAgain)
{
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const QList<Case> cases {
        { "a user's modification time",
            [this] {
                m_engine->userEngine()->updateUser(User(2, QStringLiteral("user2"), QStringLiteral("hash"),
                    UserStatus::Active, false, UserProperties(), 1000, 1500));
            } },
        { "the room's modification time",
            [this] {
                m_engine->roomEngine()->updateRoom(
                    Room(kRoom, RoomType::Public, QStringLiteral("room10"), RoomProperties(), 2000, 2500));
            } },
        { "a membership",
            [this] {
                m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
                    UserToRoomRelation(3, kRoom, UserToRoomRelationProperties()));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UsersToRoomsChart before = chartFor(QByteArray());
        ASSERT_TRUE(chartFor(before.checksum()).isNull());
        c.change();
        endTurn();
        const UsersToRoomsChart after = chartFor(before.checksum());
        ASSERT_FALSE(after.isNull());
        EXPECT_NE(after.checksum(), before.checksum());
        EXPECT_TRUE(chartFor(after.checksum()).isNull());
    }
}

// A client whose copy is current is answered inside start: nothing is built nor hashed again.
// Another member of the room is shown the parts already built.
TEST_F(UsersToRoomsChartTest, AMatchingChecksumIsAnsweredAtOnceWithoutARebuild)
{
    const auto answerAtOnce = [this](const QByteArray& clientChecksum, qint64 userId) {
        const UsersToRoomsChartRequest request(8, clientChecksum);
        const RequestAdmission admission = m_processor->admit(request, sessionOf(userId)->userSessionId());
        // Held by the slot as well: an answer that comes later, from the pool, is kept (and freed)
        // there, not written into this call's frame, which is gone by then.
        const auto answered = std::make_shared<std::unique_ptr<Response>>();
        if (admission.handler != nullptr) {
            QObject::connect(admission.handler, &RequestHandler::responseCreated,
                [answered](Response* response) { answered->reset(response); });
            admission.handler->start();
        }
        return std::move(*answered);
    };
    const UsersToRoomsChartParts* parts = UsersToRoomsChartParts::instance(m_engine.get());
    // Clients whose copies are stale: their checksums are computed and kept (a call without a
    // copy, as the web API makes, is answered without one).
    const QByteArray staleChecksum(20, '\0');
    const UsersToRoomsChart chart = chartFor(staleChecksum);
    const quint64 built = parts->partsBuilt();
    ASSERT_GT(built, 0U);

    const std::unique_ptr<Response> current = answerAtOnce(chart.checksum(), 1);
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(static_cast<const UsersToRoomsChartResponse&>(*current).chart().isNull());
    // A stale copy gets the full chart from the pool, hashed no more (its checksum is known to
    // differ), with the payload its connection's thread only copies: its own request id and user
    // before what every member shown the same chart shares.
    EXPECT_EQ(answerAtOnce(staleChecksum, 1), nullptr);
    const auto stale = answer<UsersToRoomsChartResponse>(UsersToRoomsChartRequest(9, staleChecksum), 1);
    EXPECT_EQ(stale.chart().checksum(), chart.checksum());
    ASSERT_NE(stale.sharedBodyTail(), nullptr);
    EXPECT_EQ(stale.preparedPayload(false), stale.toByteArray(false));
    EXPECT_EQ(qUncompress(stale.preparedPayload(true).mid(4)), stale.toArgs().toByteArray());

    const auto otherStale = answer<UsersToRoomsChartResponse>(UsersToRoomsChartRequest(10, staleChecksum), 2);
    EXPECT_EQ(otherStale.sharedBodyTail(), stale.sharedBodyTail());
    EXPECT_EQ(otherStale.preparedPayload(false), otherStale.toByteArray(false));
    EXPECT_EQ(qUncompress(otherStale.preparedPayload(true).mid(4)), otherStale.toArgs().toByteArray());
    const UsersToRoomsChart other = chartFor(staleChecksum, 2);
    EXPECT_EQ(other.userIdToLastModifiedPairs(), chart.userIdToLastModifiedPairs());
    const std::unique_ptr<Response> otherCurrent = answerAtOnce(other.checksum(), 2);
    ASSERT_NE(otherCurrent, nullptr);
    EXPECT_TRUE(static_cast<const UsersToRoomsChartResponse&>(*otherCurrent).chart().isNull());
    EXPECT_EQ(parts->partsBuilt(), built);
}

// A web call holds no copy and is sent no frame: its whole chart is answered inside start,
// without a checksum or a payload made for it. A native client asking without a copy gets its
// chart from the pool, with the payload its connection's thread only copies.
TEST_F(UsersToRoomsChartTest, ACallWithoutConnectionOrCopyIsAnsweredAtOnceWithoutAPayload)
{
    const UsersToRoomsChartRequest request(5, QByteArray());
    const auto startAs = [&](const QByteArray& connectionId, std::unique_ptr<Response>* answered) {
        const RequestAdmission admission = m_processor->admit(request, sessionOf(1)->userSessionId(), connectionId);
        EXPECT_NE(admission.handler, nullptr);
        if (admission.handler != nullptr) {
            QObject::connect(admission.handler, &RequestHandler::responseCreated,
                [answered](Response* response) { answered->reset(response); });
            admission.handler->start();
        }
    };
    std::unique_ptr<Response> web;
    startAs(QByteArray(), &web);
    ASSERT_NE(web, nullptr);
    const auto& webChart = static_cast<const UsersToRoomsChartResponse&>(*web);
    EXPECT_EQ(webChart.chart().roomIdToLastModifiedPairs(), (QMap<qint64, qint64> { { kRoom, 2000 } }));
    EXPECT_EQ(webChart.chart().userIdToLastModifiedPairs(), (QMap<qint64, qint64> { { 1, 1000 }, { 2, 1000 } }));
    EXPECT_TRUE(webChart.preparedCompressedPayload().isEmpty());
    EXPECT_EQ(webChart.sharedBodyTail(), nullptr);

    std::unique_ptr<Response> native;
    startAs(QByteArrayLiteral("a native connection"), &native);
    EXPECT_EQ(native, nullptr);
    ASSERT_TRUE(runUntil([&] { return native != nullptr; }));
    const auto& nativeChart = static_cast<const UsersToRoomsChartResponse&>(*native);
    EXPECT_EQ(nativeChart.chart().checksum(), webChart.chart().checksum());
    EXPECT_EQ(nativeChart.preparedPayload(false), nativeChart.toByteArray(false));
    EXPECT_EQ(qUncompress(nativeChart.preparedPayload(true).mid(4)), nativeChart.toArgs().toByteArray());
}

TEST_F(UsersToRoomsChartTest, PoolAnswersLeaveAfterStartHasReturnedAndTheHandlerGoesAfterThem)
{
    const QList<std::shared_ptr<Request>> requests {
        std::make_shared<UsersToRoomsChartRequest>(5, QByteArray(20, '\0')),
        std::make_shared<TextMessagePagesRequest>(6, kRoom, 10),
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request->toString().toStdString());
        const RequestAdmission admission = m_processor->admit(*request, sessionOf(1)->userSessionId());
        ASSERT_NE(admission.handler, nullptr);
        std::unique_ptr<Response> answered;
        QObject::connect(
            admission.handler, &RequestHandler::responseCreated, [&](Response* response) { answered.reset(response); });
        const QPointer<RequestHandler> handler = admission.handler;
        handler->start();
        EXPECT_EQ(answered, nullptr);
        EXPECT_FALSE(handler.isNull());
        ASSERT_TRUE(runUntil([&] { return answered != nullptr; }));
        EXPECT_EQ(answered->requestId(), request->requestId());
        EXPECT_TRUE(runUntil([&] { return handler.isNull(); }));
    }
}

} // namespace users_to_rooms_chart_test
