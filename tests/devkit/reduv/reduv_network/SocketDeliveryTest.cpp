#include "SocketDelivery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// A loopback connection of plain descriptors: the server end writes, the client end reads when told.
class LoopbackPair {
public:
    explicit LoopbackPair(int clientReceiveBuffer)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        EXPECT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        EXPECT_EQ(0, ::listen(listener, 1));
        EXPECT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size));
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connecting, so the window the client offers stays small.
        ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &clientReceiveBuffer, sizeof(clientReceiveBuffer));
        EXPECT_EQ(0, ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
    }
    ~LoopbackPair()
    {
        ::close(client);
        ::close(server);
    }

    // Writes until the kernel takes no more; how much it took.
    qint64 writeUntilFull()
    {
        const std::vector<char> chunk(64 * 1024, 'x');
        qint64 written = 0;
        for (;;) {
            const ssize_t n = ::send(server, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return written;
            }
            written += n;
        }
    }

    // Reads until `bytes` came, waiting as long as it takes them to come.
    void readAll(qint64 bytes)
    {
        std::vector<char> buffer(64 * 1024);
        while (bytes > 0) {
            const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
            ASSERT_GT(n, 0);
            bytes -= n;
        }
    }

    int server = -1;
    int client = -1;
};

TEST(SocketDeliveryTest, AReaderThatStopsLeavesABoundedQueueAndNoProgress)
{
    LoopbackPair pair(4096);
    const int limit = 64 * 1024;
    ASSERT_TRUE(socket_delivery::limitUnsentBytes(pair.server, limit));
    socket_delivery::DeliveryProgress progress;
    EXPECT_TRUE(progress.hasAdvanced(pair.server));
    const qint64 startAcknowledged = socket_delivery::acknowledgedBytes(pair.server);
    ASSERT_GE(startAcknowledged, 0);

    const qint64 written = pair.writeUntilFull();
    // Without the limit an autotuned queue takes megabytes before the writer has to wait.
    const qint64 held = socket_delivery::unacknowledgedBytes(pair.server);
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 1024 * 1024);
    EXPECT_LT(written, 1024 * 1024);

    // The client's small buffer took a part, and what it has not taken stays unacknowledged.
    EXPECT_LT(socket_delivery::acknowledgedBytes(pair.server) - startAcknowledged, written);
    progress.hasAdvanced(pair.server);

    pair.readAll(written);
    // The last acknowledgements follow the reads; wait for them with a generous bound.
    pollfd none {};
    for (int i = 0; i < 10000 && socket_delivery::unacknowledgedBytes(pair.server) > 0; ++i) {
        ::poll(&none, 0, 1);
    }
    EXPECT_EQ(0, socket_delivery::unacknowledgedBytes(pair.server));
    EXPECT_EQ(written, socket_delivery::acknowledgedBytes(pair.server) - startAcknowledged);
    EXPECT_TRUE(progress.hasAdvanced(pair.server));
}

TEST(SocketDeliveryTest, ADescriptorThatIsNoSocketIsUnknown)
{
    EXPECT_EQ(-1, socket_delivery::acknowledgedBytes(-1));
    EXPECT_EQ(-1, socket_delivery::unacknowledgedBytes(-1));
    EXPECT_FALSE(socket_delivery::limitUnsentBytes(-1));
    socket_delivery::DeliveryProgress progress;
    // Judged as before the watch: never held against the connection.
    EXPECT_TRUE(progress.hasAdvanced(-1));
    EXPECT_TRUE(progress.hasAdvanced(-1));
}

} // namespace
