#include "TcpListener.h"
#include "HostPort.h"
#include "SslCertificateGenerator.h"
#include "SslSocketLogger.h"

#include "EventLoopWait.h"
#include "LogCapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

bool hasSslSocketLogger(const QObject* socket)
{
    for (QObject* child : socket->children()) {
        if (dynamic_cast<SslSocketLogger*>(child) != nullptr) {
            return true;
        }
    }
    return false;
}

// Collects what the listener hands out, as the server core would, noting the socket's state at emission.
struct Accepted {
    explicit Accepted(TcpListener* listener)
    {
        QObject::connect(listener, &TcpListener::newConnection, listener, [this](QTcpSocket* accepted) {
            socket.reset(accepted);
            auto* ssl = qobject_cast<QSslSocket*>(accepted);
            modeAtEmission = ssl != nullptr ? ssl->mode() : QSslSocket::UnencryptedMode;
            bytesAvailableAtEmission = accepted->bytesAvailable();
        });
    }
    std::unique_ptr<QTcpSocket> socket;
    QSslSocket::SslMode modeAtEmission = QSslSocket::UnencryptedMode;
    qint64 bytesAvailableAtEmission = -1;
};

// A listener with a certificate of our own generator, and what it hands out.
class TlsListenerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pair().isNull());
        listener = std::make_unique<TcpListener>(HostPort("127.0.0.1", 0), pair().certificate(), pair().key());
        accepted = std::make_unique<Accepted>(listener.get());
    }

    static const SslCertificateAndKey& pair()
    {
        static const SslCertificateAndKey generated = SslCertificateGenerator::createSelfSigned();
        return generated;
    }

    std::unique_ptr<TcpListener> listener;
    std::unique_ptr<Accepted> accepted;
};

TEST(TcpListenerTest, PlainListenerLogsTheChosenPortAndHandsOutPlainSockets)
{
    LogCapture log;
    TcpListener listener(HostPort("127.0.0.1", 0), QSslCertificate(), QSslKey());
    ASSERT_TRUE(listener.isListening());
    const QString port = QString::number(listener.serverPort());
    EXPECT_EQ(log.texts(QtDebugMsg),
        QStringList({ "Starting listening on 127.0.0.1:0...",
            "Successfully bound to 127.0.0.1:" + port + ". Waiting for incoming connections." }));

    Accepted accepted(&listener);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(runUntil([&] { return accepted.socket != nullptr; }));
    EXPECT_EQ(qobject_cast<QSslSocket*>(accepted.socket.get()), nullptr);
    EXPECT_EQ(accepted.socket->parent(), nullptr);
    EXPECT_FALSE(hasSslSocketLogger(accepted.socket.get()));
    EXPECT_EQ(accepted.socket->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(accepted.socket->openMode(), QIODevice::ReadWrite);

    client.write("ping");
    ASSERT_TRUE(runUntil([&] { return accepted.socket->bytesAvailable() == 4; }));
    EXPECT_EQ(accepted.socket->readAll(), QByteArray("ping"));
}

TEST_F(TlsListenerTest, RoundTripWithAGeneratedCertificate)
{
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener->serverPort());
    ASSERT_TRUE(runUntil([&] { return accepted->socket != nullptr; }));
    auto* server = qobject_cast<QSslSocket*>(accepted->socket.get());
    ASSERT_NE(server, nullptr);
    // Server encryption had begun before the receiver saw the socket or any of its bytes.
    EXPECT_EQ(accepted->modeAtEmission, QSslSocket::SslServerMode);
    EXPECT_EQ(accepted->bytesAvailableAtEmission, 0);
    EXPECT_TRUE(hasSslSocketLogger(server));

    ASSERT_TRUE(runUntil([&] { return client.isEncrypted() && server->isEncrypted(); }))
        << client.errorString().toStdString();
    EXPECT_EQ(client.peerCertificate(), pair().certificate());

    client.write("ping");
    ASSERT_TRUE(runUntil([&] { return server->bytesAvailable() == 4; }));
    EXPECT_EQ(server->readAll(), QByteArray("ping"));
    server->write("pong");
    ASSERT_TRUE(runUntil([&] { return client.bytesAvailable() == 4; }));
    EXPECT_EQ(client.readAll(), QByteArray("pong"));
}

TEST_F(TlsListenerTest, SslSocketLoggerWritesTheSocketsTlsErrors)
{
    // A verifying client rejects the untrusted self-signed certificate; its own logger reports why.
    QSslSocket client;
    auto* logger = new SslSocketLogger(&client);
    EXPECT_EQ(logger->parent(), &client);
    LogCapture log;
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener->serverPort());
    ASSERT_TRUE(runUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    const QString selfSigned = QSslError(QSslError::SelfSignedCertificate).errorString();
    const QStringList lines = log.texts(QtDebugMsg);
    EXPECT_GE(lines.count('"' + selfSigned + '"'), 2) << lines.join('\n').toStdString();
}

TEST(TcpListenerDeathTest, CannotListenEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTcpServer occupier;
    ASSERT_TRUE(occupier.listen(QHostAddress::LocalHost, 0));
    const struct {
        HostPort address;
        const char* message;
    } cases[] = {
        { HostPort("127.0.0.1", occupier.serverPort()),
            "Cannot listen on 127\\.0\\.0\\.1:[0-9]+\\. Error from QTcpServer: " },
        // Must not fall back to listening on every interface.
        { HostPort("localhost", 0), "Cannot listen on localhost:0\\. The host is not an IP address\\." },
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(TcpListener(c.address, QSslCertificate(), QSslKey()), testing::ExitedWithCode(255), c.message)
            << c.address.toHostPortString().toStdString();
    }
}

} // namespace
