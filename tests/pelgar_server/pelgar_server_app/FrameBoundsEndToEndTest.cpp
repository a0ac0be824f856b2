// Messages over the size a connection reads, against the real executable: each is answered,
// nothing inside its bytes is ever taken as a message, and the connection goes on.
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace frame_bounds_test {

using namespace raw_protocol;

constexpr quint16 kIsUserNameAvailableRequest = 212;
constexpr quint16 kCompressionMark = 0x7F00;
constexpr qint64 kPreLoginBound = 64 * 1024;
constexpr qint64 kSessionBound = 8 * 1024 * 1024;

// The body behind the compression mark as qCompress writes it (the size, then the zlib stream).
QByteArray compressedPayload(quint16 type, const QByteArray& body)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(kCompressionMark, bytes.data());
    qToLittleEndian(type, bytes.data() + 2);
    return bytes + qCompress(body);
}

// A payload of the type that is `size` bytes long and holds a whole ping frame inside.
QByteArray payloadHidingAPing(quint16 type, qint32 pingId, qsizetype size)
{
    const QByteArray hidden = frame(payload(kPingRequest, Items().int32(pingId).int64(1234).int16(0)));
    return (payload(type, Items().int32(1)) + QByteArray(100, 'x') + hidden).leftJustified(size, 'x');
}

struct OversizedCase {
    const char* what;
    QByteArray payload;
    // The start of the server's explanation.
    QString answer;
};

// Sends each payload; it must be refused with its explanation, and then a ping is answered
// as the only ping: no ping hidden in a refused body is.
void expectEachRefused(Client& client, const QList<OversizedCase>& cases)
{
    // Megabytes over TLS to a server under the sanitizers on a loaded machine.
    const int timeoutMs = 60000;
    qint32 fenceId = 1000;
    for (const OversizedCase& c : cases) {
        SCOPED_TRACE(c.what);
        client.sendPayload(c.payload);
        const std::optional<Message> refusal = client.waitFor(kServerErrorEvent, timeoutMs);
        ASSERT_TRUE(refusal);
        const QString text = refusal->items.value(0).value.toString();
        EXPECT_TRUE(text.startsWith(c.answer)) << text.toStdString();
        client.send(kPingRequest, Items().int32(++fenceId).int64(1234).int16(0));
        const std::optional<Message> pong = client.waitFor(kPingResponse, timeoutMs);
        ASSERT_TRUE(pong);
        EXPECT_EQ(numberItem(*pong, 0), fenceId);
        EXPECT_FALSE(client.hasReceived(kServerErrorEvent));
    }
}

QString tooLarge(const char* type, qint64 size, qint64 bound)
{
    return QStringLiteral("The message %1 of %2 bytes is larger than the %3 bytes allowed")
        .arg(type)
        .arg(size)
        .arg(bound);
}

class FrameBoundsEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        const QString storageDir = test_support::makeScratchDir(QStringLiteral("frames")) + "/storage";
        prepareServerStorage(storageDir);
        port = server.startListening(storageDir, { "--create-admin", "--username", "admin", "--password", "Secret-1" });
        ASSERT_NE(port, 0) << server.output().toStdString();
    }

    ServerProcess server;
    quint16 port = 0;
};

// Before login a connection reads 64 KiB: a larger request, or a compressed one that would
// inflate past that, is answered from its type: a pre-login request as too large, any other
// as needing a login.
TEST_F(FrameBoundsEndToEndTest, BeforeLoginOversizedRequestsAreAnsweredAndNotRead)
{
    Client client(port);
    ASSERT_TRUE(client.isEncrypted());
    handshake(client, 1, port);

    const Items largeName = Items().int32(7).string(QString(70000, 'n'));
    const Items inflatingName = Items().int32(8).string(QString(2 * kPreLoginBound, 'n'));
    const QByteArray hiding = payloadHidingAPing(kIsUserNameAvailableRequest, 77, 70000);
    const QList<OversizedCase> cases {
        { "a plain pre-login request", payload(kIsUserNameAvailableRequest, largeName),
            tooLarge(
                "IsUserNameAvailableRequest", payload(kIsUserNameAvailableRequest, largeName).size(), kPreLoginBound) },
        { "a compressed pre-login request", compressedPayload(kIsUserNameAvailableRequest, inflatingName.bytes()),
            tooLarge("IsUserNameAvailableRequest", inflatingName.bytes().size(), kPreLoginBound) },
        { "a request that needs a login", payload(kLogoutRequest, largeName),
            QStringLiteral("You need to login first to perform this action: LogoutRequest") },
        { "a request hiding a ping", hiding, tooLarge("IsUserNameAvailableRequest", hiding.size(), kPreLoginBound) },
    };
    expectEachRefused(client, cases);
}

// After login the bound is 8 MiB, and what is over it is refused the same way.
TEST_F(FrameBoundsEndToEndTest, AfterLoginFramesOverEightMebibytesAreAnsweredAndNotRead)
{
    Client client(port);
    ASSERT_TRUE(client.isEncrypted());
    handshake(client, 1, port);
    ASSERT_EQ(login(client, 2, "admin", "Secret-1").status, 0);

    const QByteArray hiding = payloadHidingAPing(kLogoutRequest, 78, kSessionBound + 1);
    const Items inflating = Items().int32(9).string(QString(kSessionBound, 'n'));
    const QList<OversizedCase> cases {
        { "a frame hiding a ping", hiding, tooLarge("LogoutRequest", hiding.size(), kSessionBound) },
        { "a compressed request", compressedPayload(kLogoutRequest, inflating.bytes()),
            tooLarge("LogoutRequest", inflating.bytes().size(), kSessionBound) },
    };
    expectEachRefused(client, cases);
}

} // namespace frame_bounds_test
