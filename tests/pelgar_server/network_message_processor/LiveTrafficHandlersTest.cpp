// Presence, calls, nudges and media relays between loopback clients of one server: what each
// client receives after another one's request or broadcast.
#include "ClientInbox.h"

#include "AcceptCallRequest.h"
#include "AcceptCallResponse.h"
#include "ArgReader.h"
#include "Attachment.h"
#include "AttachmentChecksumCalculationProgressBroadcast.h"
#include "AttachmentEngine.h"
#include "CallAcceptedEvent.h"
#include "CallEndedEvent.h"
#include "CameraSnapshotBroadcast.h"
#include "EndCallRequest.h"
#include "EndCallResponse.h"
#include "IncomingCallEvent.h"
#include "NetworkMessageProcessor.h"
#include "NotifyScreenSharingFinishedCommand.h"
#include "NudgeEvent.h"
#include "OutgoingNetworkMessage.h"
#include "PelgarVideoFrame.h"
#include "PingResponse.h"
#include "PresenceStatusesRequest.h"
#include "PresenceStatusesResponse.h"
#include "RecordingPushNotificationSender.h"
#include "RemoteControlEnabledEvent.h"
#include "RemoteUserInputEvent.h"
#include "ScreenSharingFinishedEvent.h"
#include "ScreenVideoFrameEvent.h"
#include "SendNudgeRequest.h"
#include "SendScreenVideoFrameRequest.h"
#include "ServerErrorEvent.h"
#include "SetRemoteControlEnabledRequest.h"
#include "SetUserIntercomSummaryRequest.h"
#include "SetUserSessionSettingsRequest.h"
#include "StartCallRequest.h"
#include "StartCallResponse.h"
#include "SvcVideoFrame.h"
#include "SvcVideoFrameEvent.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TransmitSvcVideoFrameRequest.h"
#include "TransmitSvcVideoFrameResponse.h"
#include "TransmitVideoFrameRequest.h"
#include "TransmitVideoFrameResponse.h"
#include "TypingStateBroadcast.h"
#include "UserIntercomSummariesRequest.h"
#include "UserIntercomSummariesResponse.h"
#include "UserIntercomSummaryUpdatedEvent.h"
#include "VideoFrameEvent.h"
#include "WireMessages.h"

#include <QDateTime>

namespace live_traffic_handlers_test {

using namespace client_server_protocol;
using wire_messages::fromWire;
using wire_messages::requestFromWire;

// Shared by nearly all requests here, so the tests tell responses apart by their type and not by
// this id.
constexpr qint32 kRequestId = 3;
// Has to differ from the other request ids in use, 3 and 1, so that the answer to another ping is
// not taken for the fence.
constexpr qint32 kFenceId = 777;
constexpr qint64 kAdmin = 1;
constexpr qint64 kAnn = 2;
constexpr qint64 kBob = 3;
constexpr qint64 kCid = 4;
constexpr qint64 kLoner = 5;
constexpr qint64 kRoom = 10;
constexpr qint64 kOtherRoom = 11;

// Room 10 of Ann, Bob and Cid; room 11 of Ann and Cid; the administrator and the loner in none.
class LiveTrafficTest : public server_test::InboxTest {
protected:
    void SetUp() override
    {
        InboxTest::SetUp();
        addUser(kAdmin, true);
        for (const qint64 userId : { kAnn, kBob, kCid, kLoner }) {
            addUser(userId);
        }
        addRoom(kRoom, { kAnn, kBob, kCid });
        addRoom(kOtherRoom, { kAnn, kCid });
        endTurn();
        // Users and rooms are in place before the server starts, and the processor is attached
        // last, before any client logs in.
        startServer();
        m_pushes = new RecordingPushNotificationSender;
        m_server->setPushNotificationSender(m_pushes);
        new NetworkMessageProcessor(m_server.get(), m_server.get());
    }

    // Sends the message and waits until the server has handled it: the processor takes a
    // connection's messages in order, so a ping sent behind it comes back after.
    static void deliver(Client& client, const NetworkMessage& message)
    {
        client.client->sendMessage(message);
        client.client->sendMessage(PingRequest(kFenceId, 0, 0));
        ASSERT_TRUE(runUntil([&] {
            for (const QByteArray& payload : client.client->payloads) {
                const auto received = tcp_test::TestClient::decode(payload);
                // Decoding may yield no message, hence the null check, and the type has to be
                // compared before the cast, which is valid for a PingResponse only.
                if (received != nullptr && received->type() == PingResponse::kType
                    && static_cast<const PingResponse&>(*received).requestId() == kFenceId) {
                    return true;
                }
            }
            return false;
        })) << message.toString().toStdString();
    }

    // The one response of that type the request brings back.
    template <typename M> static M answerTo(Client& client, const Request& request)
    {
        deliver(client, request);
        const QList<M> responses = takeReceived<M>(client);
        // An expectation and not an assertion, because the function returns a value. With no
        // response, value(0) gives a default-made M, so the test goes on and reports its own
        // failures too.
        EXPECT_EQ(responses.size(), 1) << request.toString().toStdString();
        return responses.value(0);
    }

    // The lists hold room ids and go on the wire in this order. Each call replaces the whole
    // summary, so a list left empty withdraws what an earlier call had set.
    static void setSummary(Client& client, const QList<qint64>& listen, const QList<qint64>& talk,
        const QList<qint64>& watch, const QList<qint64>& stream)
    {
        deliver(client, requestFromWire<SetUserIntercomSummaryRequest>(kRequestId, [&](ArgList& args) {
            args.appendInt64List(listen);
            args.appendInt64List(talk);
            args.appendInt64List(watch);
            args.appendInt64List(stream);
        }));
    }

    // Both flags travel in one settings object, so a call sets the two together and switching one
    // on can switch the other off.
    static void setEcho(Client& client, bool isScreenSharingEchoEnabled, bool isVideoEchoEnabled)
    {
        deliver(client,
            SetUserSessionSettingsRequest(
                kRequestId, UserSessionSettings(false, isScreenSharingEchoEnabled, isVideoEchoEnabled)));
    }

    // Everything the clients received so far is dropped.
    void clearInboxes()
    {
        for (Client& client : m_clients) {
            takeAllReceived(client);
        }
    }

    // The server sends its pushes through this object, and the tests read from it what went out.
    RecordingPushNotificationSender* m_pushes = nullptr;
};

// ---- Presence and intercom

PresenceStatusesRequest presenceOf(const QList<qint64>& userIds)
{
    // An empty list asks for everybody the requester may see, not for nobody.
    return requestFromWire<PresenceStatusesRequest>(kRequestId, [&](ArgList& args) { args.appendInt64List(userIds); });
}

TEST_F(LiveTrafficTest, PresenceIsAnsweredForTheUsersTheRequesterMaySee)
{
    Client& admin = logIn(kAdmin);
    Client& ann = logIn(kAnn);
    Client& loner = logIn(kLoner);
    const auto ids = [](const PresenceStatusesResponse& response) { return response.presenceStatuses().keys(); };
    // Bob and Cid are not logged in and are listed all the same: the answer goes by who may be
    // seen, not by who is connected.
    EXPECT_EQ(ids(answerTo<PresenceStatusesResponse>(admin, presenceOf({}))),
        QList<qint64>({ kAdmin, kAnn, kBob, kCid, kLoner }));
    // Ann sees herself and the people of her rooms, but neither the administrator nor the loner,
    // who share none with her.
    EXPECT_EQ(ids(answerTo<PresenceStatusesResponse>(ann, presenceOf({}))), QList<qint64>({ kAnn, kBob, kCid }));
    // An id the requester may not see is left out silently; the rest of the request is still
    // answered.
    EXPECT_EQ(ids(answerTo<PresenceStatusesResponse>(ann, presenceOf({ kBob, kLoner }))), QList<qint64>({ kBob }));
    // The ids are read as a set, so their order on the wire does not matter.
    EXPECT_EQ(ids(answerTo<PresenceStatusesResponse>(ann, presenceOf({ kCid, kLoner, kBob, kAnn }))),
        QList<qint64>({ kAnn, kBob, kCid }));
    EXPECT_EQ(ids(answerTo<PresenceStatusesResponse>(loner, presenceOf({}))), QList<qint64>({ kLoner }));
    // Unlike presence, the summaries do not even list the requester when there is no room in
    // common.
    EXPECT_TRUE(answerTo<UserIntercomSummariesResponse>(loner, UserIntercomSummariesRequest(kRequestId))
                    .userIntercomSummaries()
                    .isEmpty());
}

TEST_F(LiveTrafficTest, AnIntercomSummaryKeepsOnlyPermittedRoomsAndReachesTheRoommates)
{
    Client& ann = logIn(kAnn);
    Client& bob = logIn(kBob);
    Client& loner = logIn(kLoner);
    clearInboxes();
    // Room 99 is nobody's: no permission there in any direction.
    setSummary(ann, { kRoom, 99 }, { kRoom }, { kOtherRoom }, { 99 });
    // Room 99 is dropped from the listen and the stream list, which leaves room 10, room 10, room
    // 11 and nothing.
    const UserIntercomSummary expected(kAnn, { kRoom }, { kRoom }, { kOtherRoom }, {});
    // The session keeps the filtered summary, so what is stored and what is sent out agree.
    EXPECT_EQ(sessionOf(ann)->userIntercomSummary(), expected);
    const QList<UserIntercomSummaryUpdatedEvent> atBob = takeReceived<UserIntercomSummaryUpdatedEvent>(bob);
    ASSERT_EQ(atBob.size(), 1);
    // Bob gets the summary whole, including room 11, of which he is no member.
    EXPECT_EQ(atBob.first().userIntercomSummary(), expected);
    EXPECT_TRUE(takeReceived<UserIntercomSummaryUpdatedEvent>(loner).isEmpty());

    // The same again changes nothing and tells nobody.
    setSummary(ann, { kRoom, 99 }, { kRoom }, { kOtherRoom }, { 99 });
    EXPECT_TRUE(takeReceived<UserIntercomSummaryUpdatedEvent>(bob).isEmpty());

    const QList<UserIntercomSummary> summaries
        = answerTo<UserIntercomSummariesResponse>(bob, UserIntercomSummariesRequest(kRequestId))
              .userIntercomSummaries();
    // Ann, Bob and Cid in the order of their ids. Cid has no session and still appears, with four
    // empty lists.
    ASSERT_EQ(summaries.size(), 3);
    EXPECT_EQ(summaries.at(0), expected);
    EXPECT_EQ(summaries.at(2), UserIntercomSummary(kCid, {}, {}, {}, {}));
}

// ---- Calls and nudges

TEST_F(LiveTrafficTest, ACallRingsEveryCalleeSessionAndStopsRingingWhereItWasNotAnswered)
{
    Client& ann = logIn(kAnn);
    Client& bobAtDesk = logIn(kBob);
    Client& bobAtHome = logIn(kBob);
    Client& cid = logIn(kCid);
    // Drops what the logins themselves brought, so that the counts below are of the call alone.
    clearInboxes();
    const QByteArray callId("call-1");
    EXPECT_FALSE(answerTo<StartCallResponse>(ann, StartCallRequest(kRequestId, callId, kRoom, kBob)).error().isError());
    // The call is addressed to the user and not to a session, so both of Bob's clients ring.
    for (Client* bob : { &bobAtDesk, &bobAtHome }) {
        const QList<IncomingCallEvent> rings = takeReceived<IncomingCallEvent>(*bob);
        ASSERT_EQ(rings.size(), 1);
        EXPECT_EQ(rings.first().callId(), callId);
    }

    // Somebody else cannot take the call.
    const auto accept = [&](Client& client) {
        return answerTo<AcceptCallResponse>(client,
            requestFromWire<AcceptCallRequest>(kRequestId, [&](ArgList& args) { args.appendByteArray(callId); }));
    };
    // Cid gets this text although Ann is still connected, and the call stays open for Bob.
    EXPECT_EQ(accept(cid).error().errorText(), QStringLiteral("Network connection to the caller was lost"));
    EXPECT_FALSE(accept(bobAtDesk).error().isError());
    EXPECT_EQ(takeReceived<CallAcceptedEvent>(ann).size(), 1);
    // Bob's other client is told to stop ringing, with a reason that sets this apart from a call
    // that is over.
    const QList<CallEndedEvent> elsewhere = takeReceived<CallEndedEvent>(bobAtHome);
    ASSERT_EQ(elsewhere.size(), 1);
    EXPECT_EQ(elsewhere.first().reason(), CallEndReason::AnsweredElsewhere);
    // Accepting again from the session that already has the call is no error, so a repeated
    // request does no harm.
    EXPECT_FALSE(accept(bobAtDesk).error().isError());

    // A third party's end changes nothing; unknown calls end quietly.
    const auto end = [&](Client& client, const QByteArray& id) {
        return answerTo<EndCallResponse>(
            client, requestFromWire<EndCallRequest>(kRequestId, [&](ArgList& args) { args.appendByteArray(id); }));
    };
    EXPECT_FALSE(end(cid, callId).error().isError());
    EXPECT_FALSE(end(cid, QByteArray("unknown")).error().isError());
    // Both requests of Cid were answered without an error, so only Ann's empty inbox shows that
    // the call goes on.
    EXPECT_TRUE(takeReceived<CallEndedEvent>(ann).isEmpty());
    // Now a party to the call ends it, and the caller hears of it exactly once.
    EXPECT_FALSE(end(bobAtDesk, callId).error().isError());
    EXPECT_EQ(takeReceived<CallEndedEvent>(ann).size(), 1);
}

TEST_F(LiveTrafficTest, ACallToAUserWithoutSessionsIsRefused)
{
    // Nobody logs in as Bob, so there is no session that could ring.
    Client& ann = logIn(kAnn);
    EXPECT_EQ(answerTo<StartCallResponse>(ann, StartCallRequest(kRequestId, QByteArray("c"), kRoom, kBob))
                  .error()
                  .errorText(),
        QStringLiteral("No network connection to the callee"));
}

TEST_F(LiveTrafficTest, ANudgeReachesTheNamedMembersByEventAndByPush)
{
    Client& ann = logIn(kAnn);
    Client& bob = logIn(kBob);
    Client& loner = logIn(kLoner);
    // These sessions have no client behind them, only a device token. Bob has one of them besides
    // his client and so is reached both ways, while Cid can be reached by push alone.
    createSession(kBob, ClientType::Android, QStringLiteral("bob-phone"));
    createSession(kLoner, ClientType::Android, QStringLiteral("loner-phone"));
    createSession(kCid, ClientType::Android, QStringLiteral("cid-phone"));
    clearInboxes();
    // The loner is named but is no member of room 10, so neither his client nor his phone may get
    // the nudge.
    deliver(ann, SendNudgeRequest(kRequestId, kRoom, FlatSet<qint64>({ kBob, kCid, kLoner })));
    const QList<NudgeEvent> atBob = takeReceived<NudgeEvent>(bob);
    ASSERT_EQ(atBob.size(), 1);
    EXPECT_EQ(atBob.first().roomId(), kRoom);
    EXPECT_EQ(atBob.first().senderUserId(), kAnn);
    EXPECT_TRUE(takeReceived<NudgeEvent>(loner).isEmpty());
    EXPECT_TRUE(takeReceived<NudgeEvent>(ann).isEmpty());
    QStringList tokens;
    for (const NudgePushNotification& push : m_pushes->m_nudges) {
        tokens.append(push.deviceToken);
    }
    // Sorted because the order in which the pushes go out is not part of what is tested.
    tokens.sort();
    EXPECT_EQ(tokens, QStringList({ QStringLiteral("bob-phone"), QStringLiteral("cid-phone") }));
}

// ---- Media

PelgarVideoFrame videoFrame(qsizetype encodedBytes = 1000)
{
    // Everything but the size of the data is fixed, so two calls with the same size describe equal
    // frames, which the comparison by toString() needs.
    return PelgarVideoFrame(
        VideoCodingFormat::H264, QByteArray(encodedBytes, 'v'), 0, true, 33, 1, 1, QSize(1, 90000), {});
}

TransmitVideoFrameRequest transmitVideo(const PelgarVideoFrame& frame = videoFrame())
{
    // The frame's item as the event writes it.
    const ArgList eventArgs = VideoFrameEvent(0, frame).toArgs();
    // The reader takes a pointer to the list, so the list is a named variable that outlives it.
    ArgReader reader(&eventArgs);
    // Steps over the sender's id, which the event writes ahead of the frame; items can only be
    // read in order.
    reader.readInt64();
    const QByteArray frameItem = reader.readByteArray();
    return requestFromWire<TransmitVideoFrameRequest>(
        kRequestId, [&](ArgList& args) { args.appendByteArray(frameItem); });
}

TEST_F(LiveTrafficTest, CameraVideoReachesOnlyTheSessionsWatchingARoomItIsStreamedTo)
{
    Client& ann = logIn(kAnn);
    Client& bob = logIn(kBob);
    Client& cid = logIn(kCid);
    // Ann streams to room 10 without watching it, and Bob does the reverse; a frame travels where
    // the two lists meet.
    setSummary(ann, {}, {}, {}, { kRoom });
    setSummary(bob, {}, {}, { kRoom }, {});
    // Cid is in the room but watches another one.
    setSummary(cid, {}, {}, { kOtherRoom }, {});
    clearInboxes();
    deliver(ann, transmitVideo());
    const QList<VideoFrameEvent> atBob = takeReceived<VideoFrameEvent>(bob);
    ASSERT_EQ(atBob.size(), 1);
    EXPECT_EQ(atBob.first().senderUserId(), kAnn);
    EXPECT_EQ(atBob.first().videoFrame().toString(), videoFrame().toString());
    EXPECT_TRUE(takeReceived<VideoFrameEvent>(cid).isEmpty());
    EXPECT_TRUE(takeReceived<VideoFrameEvent>(ann).isEmpty());

    // With its echo on, and watching, the sender gets its own video.
    setEcho(ann, false, true);
    // The new summary replaces the old one, so the streamed room has to be named again beside the
    // watched one.
    setSummary(ann, {}, {}, { kRoom }, { kRoom });
    deliver(ann, transmitVideo());
    EXPECT_EQ(takeReceived<VideoFrameEvent>(ann).size(), 1);
}

// The event carries the sender's id where the request carries its id: 4 bytes more. A frame
// whose event would pass the bound of a frame is refused to its sender, and nobody gets it.
TEST_F(LiveTrafficTest, CameraVideoWhoseEventWouldNotFitAFrameIsRefusedAndReachesNobody)
{
    Client& ann = logIn(kAnn);
    Client& bob = logIn(kBob);
    setSummary(ann, {}, {}, {}, { kRoom });
    setSummary(bob, {}, {}, { kRoom }, {});
    clearInboxes();
    // The size of an event with no video data is all that the event adds, so the rest of the bound
    // is left for the data.
    const qsizetype overhead = VideoFrameEvent(kAnn, videoFrame(0)).toByteArray(false).size();
    const qsizetype largest = OutgoingNetworkMessage::kMaxFrameDataLength - overhead;

    // With one byte more than fits, the event has 8388609 bytes against a bound of 8388608. The
    // request is 4 bytes smaller, 8388605, so it still arrives and it is the relay that refuses
    // it.
    deliver(ann, transmitVideo(videoFrame(largest + 1)));
    const QList<ServerErrorEvent> errors = takeReceived<ServerErrorEvent>(ann);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().explanation(),
        "The frame was not relayed: its VideoFrameEvent of 8388609 bytes would be larger than the 8388608 bytes a "
        "frame carries.");
    // The error takes the place of the response; the sender does not get both.
    EXPECT_TRUE(takeReceived<TransmitVideoFrameResponse>(ann).isEmpty());

    // The other side of the edge: an event of exactly 8388608 bytes still goes through.
    deliver(ann, transmitVideo(videoFrame(largest)));
    EXPECT_EQ(takeReceived<TransmitVideoFrameResponse>(ann).size(), 1);
    QList<VideoFrameEvent> atBob;
    // The fence orders only what comes over Ann's connection. Bob's large frame may still be under
    // way, so it is waited for, and the list gathers what each look takes out of the inbox.
    ASSERT_TRUE(runUntil([&] {
        atBob += takeReceived<VideoFrameEvent>(bob);
        return !atBob.isEmpty();
    }));
    ASSERT_EQ(atBob.size(), 1);
    EXPECT_EQ(atBob.first().videoFrame().encodedData().size(), largest);
}

TEST_F(LiveTrafficTest, AScalableVideoReceiverThatNeverConfirmsGetsFortyFrames)
{
    Client& ann = logIn(kAnn);
    Client& bob = logIn(kBob);
    setSummary(ann, {}, {}, {}, { kRoom });
    setSummary(bob, {}, {}, { kRoom }, {});
    clearInboxes();
    const SvcVideoFrame frame(1, true, { SvcVideoFrameLayer(QSize(16, 16), 0, QByteArray(100, 'l')) }, QSize(16, 16));
    const ArgList eventArgs = SvcVideoFrameEvent(0, 0, frame).toArgs();
    ArgReader reader(&eventArgs);
    // This event has two numbers ahead of the frame, one more than VideoFrameEvent, so two are
    // stepped over.
    reader.readInt64();
    reader.readInt64();
    const QByteArray frameItem = reader.readByteArray();
    const auto request = requestFromWire<TransmitSvcVideoFrameRequest>(
        kRequestId, [&](ArgList& args) { args.appendByteArray(frameItem); });
    // Taken before the first frame is sent, so the server's time in the last response cannot be
    // earlier.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // One frame more than the 40 that an unconfirming receiver is given, sent without waiting in
    // between.
    for (int i = 0; i < 41; ++i) {
        ann.client->sendMessage(request);
    }
    // This ping only carries the fence, which comes back once the 41 requests ahead of it are
    // handled.
    deliver(ann, PingRequest(1, 0, 0));
    const QList<TransmitSvcVideoFrameResponse> responses = takeReceived<TransmitSvcVideoFrameResponse>(ann);
    // The sender gets a response to each frame, also to the one that is not passed on to Bob.
    ASSERT_EQ(responses.size(), 41);
    EXPECT_GE(responses.last().serverUtcTimestampInMillis(), before);
    // Bob's client never confirms a frame, so the 41st is held back from him.
    EXPECT_EQ(takeReceived<SvcVideoFrameEvent>(bob).size(), 40);
}

TEST_F(LiveTrafficTest, ScreenFramesAndTypingReachTheRoomButNotTheSendingSession)
{
    Client& ann = logIn(kAnn);
    Client& annElsewhere = logIn(kAnn);
    Client& bob = logIn(kBob);
    Client& loner = logIn(kLoner);
    clearInboxes();
    deliver(ann, TypingStateBroadcast(kAnn, kRoom, true, 0));
    EXPECT_TRUE(takeReceived<TypingStateBroadcast>(ann).isEmpty());
    // It is the sending session that is left out, not the user: Ann's other client does hear of
    // it.
    EXPECT_EQ(takeReceived<TypingStateBroadcast>(annElsewhere).size(), 1);
    EXPECT_EQ(takeReceived<TypingStateBroadcast>(bob).size(), 1);
    EXPECT_TRUE(takeReceived<TypingStateBroadcast>(loner).isEmpty());

    const auto screenFrame = requestFromWire<SendScreenVideoFrameRequest>(kRequestId, [](ArgList& args) {
        // The room comes first on the wire, then the encoded frame.
        args.appendInt64(kRoom);
        args.appendByteArray(QByteArray("screen"));
    });
    deliver(ann, screenFrame);
    EXPECT_TRUE(takeReceived<ScreenVideoFrameEvent>(ann).isEmpty());
    const QList<ScreenVideoFrameEvent> atBob = takeReceived<ScreenVideoFrameEvent>(bob);
    ASSERT_EQ(atBob.size(), 1);
    EXPECT_EQ(atBob.first().screenPublisherUserId(), kAnn);
    // With the echo of screen sharing on, the next frame comes back to the sending session as
    // well. No summary is set in this test, so unlike camera video this does not depend on
    // watching the room.
    setEcho(ann, true, false);
    deliver(ann, screenFrame);
    EXPECT_EQ(takeReceived<ScreenVideoFrameEvent>(ann).size(), 1);
}

TEST_F(LiveTrafficTest, ACameraSnapshotIsRelayedOnlyForItsSender)
{
    Client& ann = logIn(kAnn);
    Client& bob = logIn(kBob);
    clearInboxes();
    const auto snapshot = [](qint64 userId) {
        return fromWire<CameraSnapshotBroadcast>([&](ArgList& args) {
            args.appendInt64(userId);
            args.appendByteArray(QByteArray("jpeg"));
        });
    };
    // Ann sends a snapshot under Bob's id. It is answered with an error event that states the
    // failed comparison, and Bob receives nothing.
    deliver(ann, snapshot(kBob));
    const QList<ServerErrorEvent> errors = takeReceived<ServerErrorEvent>(ann);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().explanation(), QStringLiteral("session->userId() != broadcast.userId()"));
    EXPECT_TRUE(takeReceived<CameraSnapshotBroadcast>(bob).isEmpty());
    // The same bytes under her own id pass, so it was the id alone that stopped the first one.
    deliver(ann, snapshot(kAnn));
    EXPECT_EQ(takeReceived<CameraSnapshotBroadcast>(bob).size(), 1);
}

// The client sends the very type the receiver gets. The room, the user who gives the input, the
// user who is controlled and the input itself follow each other in this order.
RemoteUserInputEvent remoteInput(qint64 roomId, qint64 masterUserId, qint64 slaveUserId)
{
    return fromWire<RemoteUserInputEvent>([&](ArgList& args) {
        args.appendInt64(roomId);
        args.appendInt64(masterUserId);
        args.appendInt64(slaveUserId);
        args.appendByteArray(QByteArray("click"));
    });
}

TEST_F(LiveTrafficTest, RemoteInputReachesOnlyAGrantingSessionAndOnlyFromTheGrantedUser)
{
    Client& ann = logIn(kAnn);
    Client& bob = logIn(kBob);
    Client& bobElsewhere = logIn(kBob);
    Client& cid = logIn(kCid);
    // Nothing has been granted yet, so the input is dropped even though both users are in the
    // room.
    deliver(ann, remoteInput(kRoom, kAnn, kBob));
    EXPECT_TRUE(takeReceived<RemoteUserInputEvent>(bob).isEmpty());

    // The grant names a room and the users allowed, and it comes from one of Bob's two sessions.
    deliver(bob, requestFromWire<SetRemoteControlEnabledRequest>(kRequestId, [](ArgList& args) {
        args.appendInt64(kRoom);
        args.appendInt64List({ kAnn });
    }));
    clearInboxes();
    // Only this first of three inputs may pass. The second names Ann but comes over Cid's session,
    // and the third names room 11, for which nothing was granted.
    deliver(ann, remoteInput(kRoom, kAnn, kBob));
    deliver(cid, remoteInput(kRoom, kAnn, kBob));
    deliver(ann, remoteInput(kOtherRoom, kAnn, kBob));
    EXPECT_EQ(takeReceived<RemoteUserInputEvent>(bob).size(), 1);
    // The grant belongs to the session that gave it, so Bob's other client gets no input.
    EXPECT_TRUE(takeReceived<RemoteUserInputEvent>(bobElsewhere).isEmpty());

    // The end of the share withdraws the grant before the room hears of it.
    deliver(bob, fromWire<NotifyScreenSharingFinishedCommand>([](ArgList& args) { args.appendInt64(kRoom); }));
    const Received atAnn = takeAllReceived(ann);
    QList<NetworkMessageType> order;
    // Only the two types whose order matters are picked out; whatever else Ann received is passed
    // over.
    for (const auto& message : atAnn) {
        if (message->type() == RemoteControlEnabledEvent::kType
            || message->type() == ScreenSharingFinishedEvent::kType) {
            order.append(message->type());
        }
    }
    EXPECT_EQ(
        order, QList<NetworkMessageType>({ RemoteControlEnabledEvent::kType, ScreenSharingFinishedEvent::kType }));
    // Bob's session ended the share itself and is not told about it.
    EXPECT_TRUE(takeReceived<ScreenSharingFinishedEvent>(bob).isEmpty());
    // The same input that passed before is now dropped, so the grant is really gone and not merely
    // announced as gone.
    deliver(ann, remoteInput(kRoom, kAnn, kBob));
    EXPECT_TRUE(takeReceived<RemoteUserInputEvent>(bob).isEmpty());
}

TEST_F(LiveTrafficTest, ChecksumProgressIsRelayedToTheRoomOnlyFromOneWhoMayReadIt)
{
    const qint64 textMessageId = m_engine->textMessageEngine()->nextTextMessageId();
    // The message has to exist before the attachment, which is created for it. It also ties the
    // attachment to room 10, since the broadcast names only the attachment.
    m_engine->textMessageEngine()->createTextMessage(
        TextMessage(textMessageId, kAnn, kRoom, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
            QStringLiteral("file"), TextMessageProperties(), 1000, 1000));
    const qint64 attachmentId = m_engine->attachmentEngine()
                                    ->createAttachmentForTextMessage(textMessageId, QStringLiteral("a.bin"), 100)
                                    .attachmentId();
    endTurn();
    Client& ann = logIn(kAnn);
    Client& bob = logIn(kBob);
    Client& loner = logIn(kLoner);
    clearInboxes();
    deliver(ann, AttachmentChecksumCalculationProgressBroadcast(attachmentId, 50));
    // Unlike the typing state, the progress also goes back to the session that sent it.
    EXPECT_EQ(takeReceived<AttachmentChecksumCalculationProgressBroadcast>(ann).size(), 1);
    EXPECT_EQ(takeReceived<AttachmentChecksumCalculationProgressBroadcast>(bob).size(), 1);

    // The loner is not in the room of the message, so he gets an error event and the room hears
    // nothing of the 60.
    deliver(loner, AttachmentChecksumCalculationProgressBroadcast(attachmentId, 60));
    EXPECT_EQ(takeReceived<ServerErrorEvent>(loner).size(), 1);
    EXPECT_TRUE(takeReceived<AttachmentChecksumCalculationProgressBroadcast>(bob).isEmpty());
}

} // namespace live_traffic_handlers_test
