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
    ASSERT_TRUE(client.waitForConnected(kGenerousWaitMs));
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

// A ping's time to be answered runs from when its client took it, as the kernel saw the client
// acknowledge the connection's bytes up to the ping's last one: a client still taking what was
// queued before it is not closed for a ping it could not see, and output queued after it moves
// nothing.
TEST(EventsChannelFrameTest, APingsTimeRunsFromWhenItsClientTookIt)
{
    constexpr qint64 kInterval = EventsChannelWorker::kPingIntervalMsec;
    constexpr qint64 kUnknown = EventsChannelPing::kUnknown;
    // Each step at a time: the ping written (its last plain byte the 500th), the socket handing
    // the kernel plain bytes, or the peer acknowledging the connection's bytes.
    struct Step {
        enum Kind { Handed, Acknowledged } kind;
        qint64 atMsec;
        qint64 count;
        qint64 kernelEnd = kUnknown;
    };
    struct Case {
        const char* name;
        QList<Step> steps;
        qint64 deadlineMsec;
    };
    const Case cases[] = {
        { "handed and acknowledged at once", { { Step::Handed, 1000, 500, 9000 }, { Step::Acknowledged, 1000, 9000 } },
            1000 + kInterval },
        { "output ahead of it taken slowly: from the ack of its last byte",
            { { Step::Handed, 5000, 500, 9000 }, { Step::Acknowledged, 9000, 8000 },
                { Step::Acknowledged, 20000, 9000 } },
            20000 + kInterval },
        { "output queued behind it moves nothing",
            { { Step::Handed, 1000, 500, 9000 }, { Step::Acknowledged, 2000, 9100 }, { Step::Handed, 3000, 900, 12000 },
                { Step::Acknowledged, 25000, 12000 } },
            2000 + kInterval },
        { "not yet out of the process: no deadline",
            { { Step::Handed, 1000, 400, 9000 }, { Step::Acknowledged, 2000, 9000 } }, kUnknown },
        { "handed, never acknowledged: no deadline (the stall rule ends such a client)",
            { { Step::Handed, 1000, 500, 9000 }, { Step::Acknowledged, 50000, 8999 } }, kUnknown },
        { "without the kernel's count: from when it left the process", { { Step::Handed, 4000, 600, kUnknown } },
            4000 + kInterval },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventsChannelPing ping;
        ping.sent(1000, 500);
        for (const Step& step : c.steps) {
            if (step.kind == Step::Handed) {
                ping.handed(step.atMsec, step.count, step.kernelEnd);
            } else {
                ping.acknowledged(step.atMsec, step.count);
            }
        }
        EXPECT_TRUE(ping.isAwaited());
        EXPECT_EQ(ping.deadlineMsec(kInterval), c.deadlineMsec);
        ping.answered();
        EXPECT_FALSE(ping.isAwaited());
        EXPECT_EQ(ping.deadlineMsec(kInterval), kUnknown);
    }
}
