#include "EventLoopWait.h"
#include "impl/websockets/EventsChannelWorker.h"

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
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(10000));
    client.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return server.hasPendingConnections(); }));
    QWebSocket* const webSocket = server.nextPendingConnection();
    ASSERT_NE(webSocket, nullptr);
    QByteArray received;
    qsizetype headEnd = -1;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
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
    }
    delete webSocket;
}
