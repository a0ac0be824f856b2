#include "EventLoopWait.h"
#include "EventsChannelsBacklog.h"
#include "Room.h"
#include "TextMessage.h"
#include "UserToRoomRelation.h"
#include "impl/websockets/EventsChannelWorker.h"
#include "impl/websockets/JsonEvent.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace http_request_processor_impl;

// The channel writes its events' frames itself, made once for all channels: a client must read the
// very bytes the WebSocket library writes for the same text, split where it splits.
TEST(EventsChannelFrameTest, FramesAreTheLibrarysBytesForTheSameText)
{
    QWebSocketServer server(QStringLiteral("frames"), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    QByteArray received;
    // Before anything is sent: the answer to the upgrade may be in while the server's side is awaited.
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(10000));
    client.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return server.hasPendingConnections(); }));
    QWebSocket* const webSocket = server.nextPendingConnection();
    ASSERT_NE(webSocket, nullptr);
    qsizetype headEnd = -1;
    ASSERT_TRUE(runUntil([&] { return (headEnd = received.indexOf("\r\n\r\n")) >= 0; }));
    received.remove(0, headEnd + 4);

    const qint64 frameSize = qint64(webSocket->outgoingFrameSize());
    const QByteArray accented = QByteArray("\xc3\xa9t\xc3\xa9 ");
    const QList<QByteArray> payloads
        = { QByteArray(), QByteArray(125, 'a'), QByteArray(126, 'b'), QByteArray(65535, 'c'), QByteArray(65536, 'd'),
              accented.repeated(1000), QByteArray(frameSize, 'e'), QByteArray(frameSize * 2 + 1, 'f') };
    for (const QByteArray& payload : payloads) {
        received.clear();
        webSocket->sendTextMessage(QString::fromUtf8(payload));
        const EventsChannelFrame frame = makeTextFrame(payload, frameSize);
        ASSERT_TRUE(runUntil([&] { return received.size() >= frame.wire.size(); })) << payload.size();
        EXPECT_EQ(received, frame.wire) << payload.size();
        EXPECT_EQ(frame.payloadBytes, payload.size());
        // Made of a payload handed over, the same bytes.
        QByteArray handedOver = payload;
        handedOver.detach();
        const EventsChannelFrame made = makeTextFrame(std::move(handedOver), frameSize);
        EXPECT_EQ(made.wire, frame.wire) << payload.size();
        EXPECT_EQ(made.payloadBytes, payload.size());
    }
    delete webSocket;
}

// A room frame as a member sees it is written with room in front for its header: once nothing
// else holds it, its WebSocket frame is made where it lies, without a copy.
TEST(EventsChannelFrameTest, ARoomFrameBecomesItsWebSocketFrameWhereItLies)
{
    const Room room(7, RoomType::Public, QStringLiteral("Hall"), RoomProperties(), 1, 2);
    qsizetype roomBytes = 0;
    QByteArray payload = JsonEvent::roomEventJsonUtf8(JsonEventType::RoomUpdated, room,
        UserToRoomRelation(3, 7, UserToRoomRelationProperties()), QStringLiteral("Hall"), 4, TextMessage(), &roomBytes);
    ASSERT_TRUE(payload.isDetached());
    const QByteArray expected = makeTextFrame(payload, 512 * 1024).wire;
    const char* const text = payload.constData();
    const EventsChannelFrame frame = makeTextFrame(std::move(payload), 512 * 1024);
    EXPECT_EQ(frame.wire, expected);
    EXPECT_EQ(frame.wire.constData() + (frame.wire.size() - frame.payloadBytes), text);
}

// Every channel's count is part of the channels' backlog, which the steps of a deletion are paced
// by: it follows what is handed and what the socket holds, a channel past half its bound holds the
// steps up until it is below again, and a channel that goes, with frames still on their way to it,
// takes its part along.
TEST(EventsChannelFrameTest, AChannelsCountIsPartOfTheBacklogUntilItGoes)
{
    const qint64 before = EventsChannelsBacklog::bytes();
    ASSERT_FALSE(EventsChannelsBacklog::isPastPaceMark());
    {
        EventsChannelLedger ledger;
        ledger.addHandedBytes(1000);
        ledger.setSocketBytes(300);
        EXPECT_EQ(EventsChannelsBacklog::bytes() - before, 1300);
        // The socket took some, and the worker handed it more.
        ledger.addHandedBytes(-400);
        ledger.setSocketBytes(500);
        EXPECT_EQ(ledger.waitingBytes(), 1100);
        EXPECT_EQ(EventsChannelsBacklog::bytes() - before, 1100);
        EXPECT_FALSE(EventsChannelsBacklog::isPastPaceMark());
        ledger.addHandedBytes(EventsChannelsBacklog::kChannelPaceMarkBytes - 1100 + 1);
        EXPECT_TRUE(EventsChannelsBacklog::isPastPaceMark());
        ledger.setSocketBytes(0);
        EXPECT_FALSE(EventsChannelsBacklog::isPastPaceMark());
        ledger.setSocketBytes(500);
        EXPECT_TRUE(EventsChannelsBacklog::isPastPaceMark());
    }
    EXPECT_EQ(EventsChannelsBacklog::bytes(), before);
    EXPECT_FALSE(EventsChannelsBacklog::isPastPaceMark());
}

// A ping's time to be answered runs from when it reached the socket: a client still taking what
// was queued before it, or that took it only lately, is not closed for a ping it could not see.
TEST(EventsChannelFrameTest, APingsTimeRunsFromWhenItReachedTheSocket)
{
    constexpr qint64 kInterval = EventsChannelWorker::kPingIntervalMsec;
    struct Case {
        const char* name;
        qint64 waitingBytes;
        qint64 lastDrainedMsec;
        qint64 writtenMsec;
    };
    // The ping was sent at 1000; its deadline comes at 1000 + the interval.
    const qint64 now = 1000 + kInterval;
    const Case cases[] = {
        { "nothing waited, the socket last took output before the ping", 0, 500, 1000 },
        { "the socket took what came before it after it was sent", 0, 20000, 20000 },
        { "output still waits ahead of it", 4096, 20000, now },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 written = EventsChannelWorker::pingWrittenMsec(c.waitingBytes, now, 1000, c.lastDrainedMsec);
        EXPECT_EQ(written, c.writtenMsec);
        // Closed at the deadline only when the ping has had its whole interval.
        EXPECT_EQ(now - written >= kInterval, c.writtenMsec == 1000);
    }
}
