// The TLS of the server's one port, as openssl s_client sees it on both roads behind it: the
// framed protocol and the web API.
#include "EventLoopWait.h"
#include "RawProtocolClient.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// What one s_client connection saw: the suite agreed on (empty when the handshake failed) and
// the bytes the server sent back.
struct TlsSession {
    QString cipher;
    QByteArray received;
    QString errorOutput;
};

// Connects with the protocol option and suite list given, sends the bytes and collects the
// answer until it is complete, or the connection ends.
TlsSession openSslSession(quint16 port, const QStringList& protocolAndSuites, const QByteArray& send,
    const std::function<bool(const QByteArray&)>& isComplete)
{
    QProcess client;
    client.start(QStringLiteral("openssl"),
        QStringList { QStringLiteral("s_client"), QStringLiteral("-connect"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("-brief"), QStringLiteral("-ign_eof") }
            + protocolAndSuites);
    TlsSession session;
    if (!client.waitForStarted()) {
        session.errorOutput = client.errorString();
        return session;
    }
    client.write(send);
    runUntil(
        [&] {
            session.received += client.readAllStandardOutput();
            return isComplete(session.received) || client.state() == QProcess::NotRunning;
        },
        60000);
    client.kill();
    client.waitForFinished();
    session.received += client.readAllStandardOutput();
    session.errorOutput = QString::fromUtf8(client.readAllStandardError());
    static const QRegularExpression suite(QStringLiteral("Ciphersuite: (\\S+)"));
    session.cipher = suite.match(session.errorOutput).captured(1);
    return session;
}

// A ping of the framed protocol before any login: type 3, request id 1, no previous round trip.
QByteArray pingFrame()
{
    return raw_protocol::frame(QByteArray::fromHex("0300") + raw_protocol::Items().int32(1).int64(0).int16(0).bytes());
}

} // namespace

// The server makes its RSA certificate at the first start, as it does for every new storage.
class TlsEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QString storageDir = test_support::makeScratchDir(QStringLiteral("tls")) + QStringLiteral("/storage");
        prepareServerStorage(storageDir);
        s_server = new ServerProcess();
        s_port = s_server->startListening(storageDir);
    }

    static void TearDownTestSuite()
    {
        s_server->sendSignal(SIGTERM);
        EXPECT_TRUE(s_server->waitForFinished(120000));
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override { ASSERT_NE(s_port, 0) << s_server->output().toStdString(); }

    static inline ServerProcess* s_server = nullptr;
    static inline quint16 s_port = 0;
};

// TLS 1.2 only with forward secrecy and authenticated encryption, the server's order deciding;
// TLS 1.3 as OpenSSL has it. A suite that is refused is refused on the one port for both roads.
TEST_F(TlsEndToEndTest, OnlyForwardSecretAeadSuitesAreAgreedInTheServersOrder)
{
    const QByteArray webRequest = "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    struct Row {
        QStringList protocolAndSuites;
        // Empty: the handshake must fail.
        QString agreed;
    };
    const Row rows[] = {
        { { "-tls1_2", "-cipher", "AES128-SHA256" }, {} },
        { { "-tls1_2", "-cipher", "AES256-GCM-SHA384" }, {} },
        { { "-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA256" }, {} },
        { { "-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA" }, {} },
        { { "-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256" }, {} },
        { { "-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256" }, "ECDHE-RSA-AES128-GCM-SHA256" },
        { { "-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305" }, "ECDHE-RSA-CHACHA20-POLY1305" },
        { { "-tls1_2", "-cipher", "AES128-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384" },
            "ECDHE-RSA-AES256-GCM-SHA384" },
        { { "-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256" }, "TLS_CHACHA20_POLY1305_SHA256" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.protocolAndSuites.join(' ').toStdString());
        // The frame's header: magic, length, checksum, then the payload's type.
        const TlsSession native = openSslSession(s_port, row.protocolAndSuites, pingFrame(),
            [](const QByteArray& received) { return received.size() >= 18; });
        EXPECT_EQ(native.cipher, row.agreed) << native.errorOutput.toStdString();
        const TlsSession web = openSslSession(s_port, row.protocolAndSuites, webRequest,
            [](const QByteArray& received) { return received.contains("\r\n\r\n"); });
        EXPECT_EQ(web.cipher, row.agreed) << web.errorOutput.toStdString();
        if (row.agreed.isEmpty()) {
            EXPECT_TRUE(native.received.isEmpty());
            EXPECT_TRUE(web.received.isEmpty());
            continue;
        }
        // The ping's answer (type 4) and the call's (no credentials).
        EXPECT_TRUE(native.received.startsWith("ROVOVOZ:")) << native.received.toHex().toStdString();
        EXPECT_EQ(native.received.mid(16, 2), QByteArray::fromHex("0400")) << native.received.toHex().toStdString();
        EXPECT_TRUE(web.received.startsWith("HTTP/1.1 400")) << web.received.toStdString();
    }
}
