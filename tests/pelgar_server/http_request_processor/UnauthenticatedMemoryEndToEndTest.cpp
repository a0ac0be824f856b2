// What clients that have not authenticated can make the real server hold.
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "WebApiTestSupport.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace unauthenticated_memory_test {

using namespace web_api_test;

constexpr qsizetype kStreamedBytes = 4 * 1024 * 1024;

// A request head that declares a gigabyte, then body bytes.
QByteArray hugeDeclaredBody()
{
    return "POST /api/v1/rooms/1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n"
        + QByteArray(kStreamedBytes, 'x');
}

// A handshake of the events channel without a session, then one text message that never ends,
// in small masked fragments.
QByteArray endlessWebSocketMessage()
{
    constexpr quint16 kFragment = 1024;
    QByteArray bytes = "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\n\r\n";
    for (qsizetype sent = 0; sent < kStreamedBytes; sent += kFragment) {
        // Not final; text first, continuations after; masked with a key of zeros.
        bytes += char(sent == 0 ? 0x01 : 0x00);
        bytes += char(0x80 | 126);
        const quint16 length = qToBigEndian(kFragment);
        bytes += QByteArray(reinterpret_cast<const char*>(&length), sizeof(length));
        bytes += QByteArray(4, '\0');
        bytes += QByteArray(kFragment, 'x');
    }
    return bytes;
}

struct StreamCase {
    const char* name;
    QByteArray (*bytes)();
};

const StreamCase kStreamCases[] = {
    { "HugeDeclaredBody", &hugeDeclaredBody },
    { "EndlessWebSocketMessage", &endlessWebSocketMessage },
};

class UnauthenticatedMemoryEndToEndTest : public testing::TestWithParam<StreamCase> { };

// Twenty clients send as fast as the server takes it, and read nothing. Until somebody has
// judged what they sent the server takes only a little of each from the kernel, and the
// judgement closes them.
TEST_P(UnauthenticatedMemoryEndToEndTest, TwentyStreamingClientsCostTheServerLittle)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("streaming")) + QStringLiteral("/storage");
    prepareAccounts(storageDir);
    ServerProcess server;
    const quint16 port = startServer(server, storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    // The one-time costs of a first web connection are not the streaming clients'.
    EXPECT_EQ(curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/status")).status, 400);
    const qint64 baseline = server.memoryFigure("VmRSS");
    ASSERT_GT(baseline, 0);

    const QByteArray stream = GetParam().bytes();
    std::vector<std::unique_ptr<RawHttpsConnection>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<RawHttpsConnection>(port));
    }
    for (const auto& client : clients) {
        ASSERT_TRUE(client->waitForEncrypted());
        client->write(stream);
    }
    for (const auto& client : clients) {
        EXPECT_TRUE(client->waitForClosed(60000));
    }
    EXPECT_TRUE(server.isRunning());
    // The sanitizers' shadow memory and quarantine make resident memory say nothing of what the
    // server holds.
    if (builtWithSanitizers()) {
        GTEST_SKIP() << "resident memory is not measured under the sanitizers";
    }
    // A megabyte each would be 20 MiB.
    EXPECT_LT(server.memoryFigure("VmRSS") - baseline, 8 * 1024 * 1024) << "baseline " << baseline;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnauthenticatedMemoryEndToEndTest, testing::ValuesIn(kStreamCases),
    [](const testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.name); });

} // namespace unauthenticated_memory_test
