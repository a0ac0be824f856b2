// Native clients that send or take too little, against the real executable, beside a room where a
// colleague posts 8,000 characters every 0.25 s: a first request trickled before login, a frame of
// 8,000,000 bytes trickled after it, a byte every 20 s, and a member of the room who reads nothing
// and pings. Each is closed in its time, and what they hold meanwhile stays bounded. The clients are
// written from the byte forms.
#include "Engine.h"
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace native_deadlines_test {

using namespace raw_protocol;

constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
const QString kPassword = QStringLiteral("Secret-1");
constexpr int kEach = 10;

// The server's side of each of its connections to these client ports as /proc/net/tcp shows it,
// by port: what the kernel holds unacknowledged for the client, and what it holds unread.
struct KernelQueues {
    qint64 unacknowledged = 0;
    qint64 unread = 0;
};
QHash<quint16, KernelQueues> serverKernelQueues(quint16 serverPort, const QList<quint16>& clientPorts)
{
    QHash<quint16, KernelQueues> queues;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return queues;
    }
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5) {
            continue;
        }
        const quint16 local = quint16(fields.at(1).split(':').value(1).toUInt(nullptr, 16));
        const quint16 remote = quint16(fields.at(2).split(':').value(1).toUInt(nullptr, 16));
        if (local == serverPort && clientPorts.contains(remote)) {
            const QList<QByteArray> sizes = fields.at(4).split(':');
            queues.insert(remote,
                KernelQueues {
                    qint64(sizes.value(0).toULongLong(nullptr, 16)), qint64(sizes.value(1).toULongLong(nullptr, 16)) });
        }
    }
    return queues;
}

// A TLS connection that has said nothing yet, and its place in the order of the closes seen.
struct Bare {
    std::unique_ptr<QSslSocket> socket = std::make_unique<QSslSocket>();
    int closedAs = 0;
};

TEST(NativeDeadlinesEndToEndTest, ClientsThatSendOrTakeTooLittleAreClosedInTheirTime)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("native-deadlines")) + "/storage";
    qint64 roomId = 0;
    prepareServerStorage(storageDir, [&](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        UserToRoomRelationSet relations;
        roomId = engine.roomEngine()->nextRoomId();
        for (const QString& name : { QStringLiteral("poster"), QStringLiteral("reader"), QStringLiteral("trickler") }) {
            const qint64 userId = engine.userEngine()->nextUserId();
            engine.userEngine()->createUser(User(userId, name, User::passwordHashFromPassword(kPassword),
                UserStatus::Active, false, UserProperties(), now, now));
            if (name != QStringLiteral("trickler")) {
                relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
            }
        }
        engine.roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("busy"), RoomProperties(), now, now), relations);
    });
    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();

    // After login, each declares a frame of 8,000,000 bytes and sends its first byte.
    std::vector<std::unique_ptr<LoggedInClient>> frameTricklers;
    for (int i = 0; i < kEach; ++i) {
        frameTricklers.push_back(std::make_unique<LoggedInClient>(port, QStringLiteral("trickler"), kPassword));
        ASSERT_GT(frameTricklers.back()->userId(), 0);
    }
    const QByteArray largeFrameStart = frame(QByteArray(8000000, 'x')).left(17);
    const qint64 virtualBefore = server.memoryFigure("VmSize");
    QList<quint16> tricklerPorts;
    for (const auto& trickler : frameTricklers) {
        trickler->connection().sendBytes(largeFrameStart);
        tricklerPorts.append(trickler->connection().socket().localPort());
    }
    // Read by the server once nothing of theirs waits in its kernel.
    ASSERT_TRUE(runUntil(
        [&] {
            const QHash<quint16, KernelQueues> queues = serverKernelQueues(port, tricklerPorts);
            return queues.size() == kEach
                && std::all_of(queues.begin(), queues.end(), [](const KernelQueues& q) { return q.unread == 0; });
        },
        kGenerousWaitMs));
    // Ten frames of their declared size would take 80 MB.
    EXPECT_LT(server.memoryFigure("VmSize") - virtualBefore, 64 * 1024 * 1024);

    // Before login, each sends a frame's header declaring 60,000 bytes and then a byte every 2 s.
    std::vector<Bare> firstRequests(kEach);
    for (Bare& bare : firstRequests) {
        bare.socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        bare.socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }
    for (Bare& bare : firstRequests) {
        ASSERT_TRUE(bare.socket->isEncrypted() || bare.socket->waitForEncrypted(kGenerousWaitMs));
        bare.socket->write(frame(QByteArray(60000, 'y')).left(17));
    }

    // The member who reads nothing, through a small receive buffer, and pings every 10 s.
    LoggedInClient reader(port, QStringLiteral("reader"), kPassword);
    ASSERT_GT(reader.userId(), 0);
    reader.connection().socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    reader.connection().stopReading();
    const quint16 readerPort = reader.connection().socket().localPort();
    int readerClosedAs = 0;
    qint64 mostQueuedForReader = 0;

    LoggedInClient poster(port, QStringLiteral("poster"), kPassword);
    ASSERT_GT(poster.userId(), 0);
    const QString text(8000, QLatin1Char('p'));

    // Each kind has its own deadline: the order in which they are closed shows which was applied.
    int closes = 0;
    QElapsedTimer clock;
    clock.start();
    std::vector<int> tricklersClosedAs(kEach, 0);
    qint64 nextPost = 0;
    qint64 nextSecondByte = 2000;
    qint64 nextTwentiethByte = 20000;
    qint64 nextPing = 10000;
    const auto isDone = [&] {
        return readerClosedAs > 0
            && std::all_of(firstRequests.begin(), firstRequests.end(), [](const Bare& b) { return b.closedAs > 0; })
            && std::all_of(tricklersClosedAs.begin(), tricklersClosedAs.end(), [](int order) { return order > 0; });
    };
    // The clients act on their clock until every one of them is closed: a server that keeps one
    // open is left to the test's own time-out, not judged by a bound of this loop.
    while (!isDone() && server.isRunning()) {
        if (clock.elapsed() >= nextPost) {
            nextPost += 250;
            poster.send(kCreateTextMessageRequest,
                poster.request().int64(roomId).int64(0).int16(0).int8(1).string(text).byteArray({}));
            const std::optional<Message> response = poster.expect(kCreateTextMessageResponse);
            ASSERT_TRUE(response);
        }
        for (Bare& bare : firstRequests) {
            if (bare.closedAs == 0 && bare.socket->state() != QAbstractSocket::ConnectedState) {
                bare.closedAs = ++closes;
            }
        }
        if (clock.elapsed() >= nextSecondByte) {
            nextSecondByte += 2000;
            for (Bare& bare : firstRequests) {
                if (bare.closedAs == 0) {
                    bare.socket->write("y");
                }
            }
        }
        for (int i = 0; i < kEach; ++i) {
            if (tricklersClosedAs[i] == 0
                && frameTricklers[i]->connection().socket().state() != QAbstractSocket::ConnectedState) {
                tricklersClosedAs[i] = ++closes;
            }
        }
        if (clock.elapsed() >= nextTwentiethByte) {
            nextTwentiethByte += 20000;
            for (int i = 0; i < kEach; ++i) {
                if (tricklersClosedAs[i] == 0) {
                    frameTricklers[i]->connection().sendBytes("x");
                }
            }
        }
        if (readerClosedAs == 0) {
            mostQueuedForReader = std::max(
                mostQueuedForReader, serverKernelQueues(port, { readerPort }).value(readerPort).unacknowledged);
            if (reader.connection().socket().state() != QAbstractSocket::ConnectedState) {
                readerClosedAs = ++closes;
            } else if (clock.elapsed() >= nextPing) {
                nextPing += 10000;
                reader.send(kPingRequest, reader.request().int64(QDateTime::currentMSecsSinceEpoch()).int16(0));
            }
        }
        runFor(20);
    }

    ASSERT_TRUE(isDone());
    // A first request has 10 s, a frame after login 30 s to bring 32 KiB more, a reader 60 s from
    // its last acknowledgement: though their bytes kept coming, the first requests went first, then
    // the frames, then the reader.
    for (const Bare& bare : firstRequests) {
        for (const int order : tricklersClosedAs) {
            EXPECT_LT(bare.closedAs, order);
        }
    }
    for (const int order : tricklersClosedAs) {
        EXPECT_LT(order, readerClosedAs);
    }
    EXPECT_LE(mostQueuedForReader, 2 * 1024 * 1024);
    const QString output = server.output();
    EXPECT_TRUE(output.contains(QStringLiteral("A client sent no request within 10 s of connecting")));
    EXPECT_TRUE(
        output.contains(QStringLiteral("bytes of a frame in 30 s, fewer than the 32768 it must send in that time")));
    EXPECT_TRUE(output.contains(QStringLiteral("of its 8000016 bytes have come); closing the connection.")));
    EXPECT_TRUE(output.contains(QStringLiteral("The client has taken none of its")));
    // The first requests' closes come together on several socket threads, the frames' too: one line
    // for them all in a second, the others told in its count. Limiters of their own threads wrote
    // theirs a millisecond apart; one limiter keeps them a second apart by the log's own times, of
    // which all but a tenth is spared for a thread held between its line's pass and its writing.
    for (const QString& line :
        { QStringLiteral("A client sent no request within 10 s"), QStringLiteral("bytes of a frame in 30 s") }) {
        const int gap = smallestGapBetweenLogLines(output, line);
        EXPECT_TRUE(gap < 0 || gap >= 100) << line.toStdString() << ": " << gap;
    }
    if (!builtWithSanitizers()) {
        RecordProperty("mostQueuedForReader", std::to_string(mostQueuedForReader));
    }
    EXPECT_TRUE(server.isRunning());
}

} // namespace native_deadlines_test
