#include "TlsSocket.h"
#include "HostPort.h"
#include "TcpListener.h"
#include "TestCertificates.h"

#include "EventLoopWait.h"

#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tls_socket_test {

// A TLS listener whose accepted sockets the test keeps, and clients that trust anything.
class TlsSocketTest : public testing::Test {
protected:
    void SetUp() override
    {
        const SslCertificateAndKey& pair = certificate();
        listener = std::make_unique<TcpListener>(HostPort("127.0.0.1", 0), pair.certificate(), pair.key());
        QObject::connect(listener.get(), &TcpListener::newConnection, listener.get(),
            [this](QTcpSocket* socket) { accepted.emplace_back(qobject_cast<TlsSocket*>(socket)); });
    }

    static const SslCertificateAndKey& certificate()
    {
        static const SslCertificateAndKey pair = test_certificates::newEcPair();
        return pair;
    }

    static QSslConfiguration clientConfiguration(QSsl::SslProtocol protocol = QSsl::SecureProtocols)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        configuration.setProtocol(protocol);
        return configuration;
    }

    // Connects the client and waits until both ends are encrypted; the server end.
    TlsSocket* connectEncrypted(QSslSocket* client, const QSslConfiguration& configuration = clientConfiguration())
    {
        const size_t before = accepted.size();
        client->setSslConfiguration(configuration);
        client->connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener->serverPort());
        if (!runUntil([&] { return accepted.size() > before && client->isEncrypted(); })) {
            return nullptr;
        }
        TlsSocket* server = accepted.back().get();
        if (server == nullptr || !runUntil([server] { return server->isEncrypted(); })) {
            return nullptr;
        }
        return server;
    }

    std::unique_ptr<TcpListener> listener;
    std::vector<std::unique_ptr<TlsSocket>> accepted;
};

} // namespace tls_socket_test

using tls_socket_test::TlsSocketTest;

TEST_F(TlsSocketTest, ATicketIssuedOnOneConnectionIsAcceptedOnTheNext)
{
    for (const QSsl::SslProtocol protocol : { QSsl::TlsV1_2, QSsl::TlsV1_3 }) {
        SCOPED_TRACE(int(protocol));
        QSslConfiguration configuration = clientConfiguration(protocol);
        configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        QSslSocket first;
        TlsSocket* firstServer = connectEncrypted(&first, configuration);
        ASSERT_NE(firstServer, nullptr);
        EXPECT_FALSE(firstServer->isSessionReused());
        // A TLS 1.3 ticket follows the handshake; the client takes it in with the next bytes.
        firstServer->write("x");
        ASSERT_TRUE(runUntil([&] { return first.bytesAvailable() == 1; }));
        ASSERT_TRUE(runUntil([&] { return !first.sslConfiguration().sessionTicket().isEmpty(); }));

        QSslSocket second;
        TlsSocket* secondServer = connectEncrypted(&second, first.sslConfiguration());
        ASSERT_NE(secondServer, nullptr);
        EXPECT_TRUE(secondServer->isSessionReused());
        secondServer->write("y");
        ASSERT_TRUE(runUntil([&] { return second.bytesAvailable() == 1; }));
        EXPECT_EQ(second.readAll(), QByteArray("y"));
    }
}

TEST_F(TlsSocketTest, PeekedBytesStayForTheReaderAndLinesAreFound)
{
    QSslSocket client;
    TlsSocket* server = connectEncrypted(&client);
    ASSERT_NE(server, nullptr);
    client.write("GET / HTTP/1.1\r\nHost: x");
    ASSERT_TRUE(runUntil([&] { return server->bytesAvailable() == 23; }));
    EXPECT_EQ(server->peekInput(8), QByteArray("GET / HT"));
    EXPECT_EQ(server->peekInput(100), QByteArray("GET / HTTP/1.1\r\nHost: x"));
    EXPECT_EQ(server->bytesAvailable(), 23);
    EXPECT_EQ(server->peek(8), QByteArray("GET / HT"));
    // What the device peeked is now in its own buffer, and still seen first.
    EXPECT_EQ(server->peekInput(10), QByteArray("GET / HTTP"));
    EXPECT_EQ(server->bytesAvailable(), 23);
    EXPECT_TRUE(server->canReadLine());
    EXPECT_EQ(server->readLine(), QByteArray("GET / HTTP/1.1\r\n"));
    EXPECT_FALSE(server->canReadLine());
    EXPECT_EQ(server->readAll(), QByteArray("Host: x"));
    EXPECT_EQ(server->bytesAvailable(), 0);
}

// Closing sends what waits first, and bytesWritten accounts for every byte; aborting drops it.
TEST_F(TlsSocketTest, ClosingSendsWhatWaitsAndAbortingDropsIt)
{
    // More than the kernel's buffers hold, so that some waits in the socket when it is closed.
    constexpr qint64 kSize = 32 * 1024 * 1024 + 5;
    const struct {
        const char* name;
        void (*close)(QTcpSocket*);
        bool isDelivered;
    } cases[] = {
        { "disconnectFromHost", [](QTcpSocket* socket) { socket->disconnectFromHost(); }, true },
        { "close", [](QTcpSocket* socket) { socket->close(); }, true },
        { "abort", [](QTcpSocket* socket) { socket->abort(); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSslSocket client;
        TlsSocket* server = connectEncrypted(&client);
        ASSERT_NE(server, nullptr);
        qint64 reported = 0;
        QObject::connect(server, &QIODevice::bytesWritten, [&reported](qint64 bytes) { reported += bytes; });
        ASSERT_EQ(server->write(QByteArray(kSize, 'z')), kSize);
        EXPECT_GT(server->bytesToWrite(), 0);
        c.close(server);
        if (!c.isDelivered) {
            EXPECT_EQ(server->state(), QAbstractSocket::UnconnectedState);
            EXPECT_EQ(server->bytesToWrite(), 0);
        }
        qint64 received = 0;
        ASSERT_TRUE(runUntil([&] {
            received += client.readAll().size();
            return client.state() == QAbstractSocket::UnconnectedState;
        }));
        received += client.readAll().size();
        EXPECT_EQ(server->state(), QAbstractSocket::UnconnectedState);
        if (c.isDelivered) {
            EXPECT_EQ(received, kSize);
            EXPECT_EQ(reported, kSize);
        } else {
            EXPECT_LT(received, kSize);
        }
    }
}

// Ending the output sends what waits, then the close_notify and the end of the stream, while what
// the peer sends is still read: writes after it fail, and the socket ends when the peer closes.
TEST_F(TlsSocketTest, ShuttingDownOutputSendsWhatWaitsAndReadsOn)
{
    // More than the kernel's buffers hold, so that some waits in the socket when the output ends.
    constexpr qint64 kSize = 32 * 1024 * 1024 + 5;
    QSslSocket client;
    TlsSocket* server = connectEncrypted(&client);
    ASSERT_NE(server, nullptr);
    QSignalSpy serverDisconnected(server, &QAbstractSocket::disconnected);
    ASSERT_EQ(server->write(QByteArray(kSize, 'z')), kSize);
    EXPECT_GT(server->bytesToWrite(), 0);
    server->shutDownOutput();
    EXPECT_EQ(server->write("late"), -1);
    // Sent before the client has heard of the end.
    client.write("after");
    QByteArray serverReceived;
    qint64 received = 0;
    ASSERT_TRUE(runUntil([&] {
        serverReceived += server->readAll();
        received += client.readAll().size();
        return client.state() == QAbstractSocket::UnconnectedState;
    }));
    received += client.readAll().size();
    EXPECT_EQ(received, kSize);
    // The end came as a close, not as a reset.
    EXPECT_EQ(client.error(), QAbstractSocket::RemoteHostClosedError) << client.errorString().toStdString();
    EXPECT_TRUE(runUntil([&] {
        serverReceived += server->readAll();
        return server->state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(serverReceived + server->readAll(), QByteArray("after"));
    EXPECT_EQ(serverDisconnected.count(), 1);
}

// Writes go out straight from the caller's bytes while nothing waits, and queue behind what the
// kernel has not taken otherwise: either way every byte arrives once and in order.
TEST_F(TlsSocketTest, WritesArriveWholeAndInOrderWhetherTheyWaitOrNot)
{
    constexpr qsizetype kHalf = 12 * 1024 * 1024 + 3;
    constexpr qsizetype kPiece = 1024 * 1024 + 7;
    QByteArray bytes(2 * kHalf, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 7 + i / 4099) % 251);
    }
    QSslSocket client;
    TlsSocket* server = connectEncrypted(&client);
    ASSERT_NE(server, nullptr);
    qint64 reported = 0;
    QObject::connect(server, &QIODevice::bytesWritten, [&reported](qint64 count) { reported += count; });
    QByteArray received;
    const auto writeHalf = [&](qsizetype from) {
        for (qsizetype at = from; at < from + kHalf; at += kPiece) {
            const QByteArray piece = bytes.mid(at, std::min(kPiece, from + kHalf - at));
            ASSERT_EQ(server->write(piece), piece.size());
        }
    };
    writeHalf(0);
    EXPECT_GT(server->bytesToWrite(), 0);
    // Once all has gone, the next writes start straight again.
    ASSERT_TRUE(runUntil(
        [&] {
            received += client.readAll();
            return server->bytesToWrite() == 0;
        },
        60000));
    writeHalf(kHalf);
    ASSERT_TRUE(runUntil(
        [&] {
            received += client.readAll();
            return received.size() >= bytes.size();
        },
        60000));
    EXPECT_TRUE(received == bytes);
    EXPECT_TRUE(runUntil([&] { return reported == bytes.size(); }));
}

TEST_F(TlsSocketTest, AFailedHandshakeEndsTheSocketWithItsError)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener->serverPort());
    ASSERT_TRUE(runUntil([&] { return !accepted.empty() && client.state() == QAbstractSocket::ConnectedState; }));
    TlsSocket* server = accepted.back().get();
    QSignalSpy errors(server, &QAbstractSocket::errorOccurred);
    QSignalSpy disconnected(server, &QAbstractSocket::disconnected);
    client.write("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return disconnected.count() == 1; }));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).value<QAbstractSocket::SocketError>(), QAbstractSocket::SslHandshakeFailedError);
    EXPECT_TRUE(server->errorString().startsWith("TLS handshake failed: ")) << server->errorString().toStdString();
    EXPECT_EQ(server->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(runUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

// The socket takes from the kernel no more than its read buffer size ahead of the reader, so a
// reader that stops makes the peer wait; it goes on once the reader takes the bytes.
TEST_F(TlsSocketTest, TheReadBufferSizeBoundsWhatIsTakenAheadOfTheReader)
{
    constexpr qint64 kLimit = 64 * 1024;
    constexpr qint64 kRecord = 16 * 1024;
    constexpr qint64 kSize = 2 * 1024 * 1024;
    QSslSocket client;
    TlsSocket* server = connectEncrypted(&client);
    ASSERT_NE(server, nullptr);
    server->setReadBufferSize(kLimit);
    QByteArray sent(kSize, '\0');
    for (qint64 i = 0; i < kSize; ++i) {
        sent[i] = char(i * 7);
    }
    qint64 onTheWire = 0;
    QObject::connect(&client, &QSslSocket::encryptedBytesWritten, [&onTheWire](qint64 bytes) { onTheWire += bytes; });
    client.write(sent);
    ASSERT_TRUE(runUntil([&] { return server->bytesAvailable() >= kLimit; }));
    // More than the limit and a record has reached the server's kernel: an unbounded socket
    // would have taken it in by the time the events are done.
    ASSERT_TRUE(runUntil([&] { return onTheWire >= kLimit + 3 * kRecord; }));
    QCoreApplication::processEvents();
    EXPECT_LT(server->bytesAvailable(), kLimit + kRecord);

    QByteArray received;
    ASSERT_TRUE(runUntil([&] {
        received += server->readAll();
        return received.size() >= kSize;
    }));
    EXPECT_EQ(received, sent);
}

// Thousands of connections sit idle at once: one that has written and been told so keeps no
// object of its writes, only the notifier that waits for its peer's next bytes. A write that
// has to wait for room still goes out whole.
TEST_F(TlsSocketTest, AnIdleSocketKeepsNothingOfItsWrites)
{
    QSslSocket client;
    TlsSocket* server = connectEncrypted(&client);
    ASSERT_NE(server, nullptr);
    qint64 reported = 0;
    QObject::connect(server, &QIODevice::bytesWritten, [&reported](qint64 bytes) { reported += bytes; });
    const QList<qint64> sizes = { 5, 32 * 1024 * 1024 };
    qint64 total = 0;
    for (const qint64 size : sizes) {
        total += size;
        ASSERT_EQ(server->write(QByteArray(size, 'w')), size);
        qint64 received = 0;
        ASSERT_TRUE(runUntil([&] {
            received += client.readAll().size();
            return received == size && reported == total;
        }));
        if (size == sizes.first()) {
            EXPECT_EQ(server->children().size(), 1);
        }
    }
    EXPECT_EQ(server->bytesToWrite(), 0);
}

// Reading through, a read for more than the socket has buffered takes what has reached the
// connection as well, without waiting for the event loop to read it ahead first. Otherwise a
// read never gives more than bytesAvailable() said, which readers that count what they took by
// it rely on. Either way nothing is lost or reordered.
TEST_F(TlsSocketTest, OnlyAReaderReadingThroughTakesMoreThanIsBuffered)
{
    constexpr qint64 kLimit = 16 * 1024;
    constexpr qint64 kRecord = 16 * 1024;
    constexpr qint64 kSize = 1024 * 1024;
    QByteArray sent(kSize, Qt::Uninitialized);
    for (qint64 i = 0; i < kSize; ++i) {
        sent[i] = char(i * 13 + i / 251);
    }
    for (const bool isReadingThrough : { false, true }) {
        SCOPED_TRACE(isReadingThrough);
        QSslSocket client;
        TlsSocket* server = connectEncrypted(&client);
        ASSERT_NE(server, nullptr);
        server->setReadBufferSize(kLimit);
        server->setReadingThrough(isReadingThrough);
        qint64 onTheWire = 0;
        QObject::connect(
            &client, &QSslSocket::encryptedBytesWritten, [&onTheWire](qint64 bytes) { onTheWire += bytes; });
        client.write(sent);
        ASSERT_TRUE(runUntil([&] { return onTheWire >= kLimit + 5 * kRecord && server->bytesAvailable() >= kLimit; }));
        QCoreApplication::processEvents();
        const qint64 buffered = server->bytesAvailable();
        ASSERT_LT(buffered, kLimit + kRecord);

        QByteArray received(kSize, Qt::Uninitialized);
        const qint64 taken = server->read(received.data(), kSize);
        if (isReadingThrough) {
            EXPECT_GE(taken, kLimit + 3 * kRecord);
        } else {
            EXPECT_EQ(taken, buffered);
        }
        qint64 size = std::max<qint64>(taken, 0);
        ASSERT_TRUE(runUntil([&] {
            const qint64 more = server->read(received.data() + size, kSize - size);
            size += std::max<qint64>(more, 0);
            return size == kSize;
        }));
        EXPECT_EQ(received, sent);
    }
}
