// What the real server does with web clients that send their requests too slowly, go silent in
// the middle of an upload, take nothing of their answer, or keep a connection idle: the clients
// are deadline_client.py, written from the bytes of HTTP/1.1 over TLS.
#include "EventLoopWait.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "WebApiTestSupport.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <utility>

namespace connection_deadlines_end_to_end {

using namespace web_api_test;

const QByteArray kAuthorization = "Basic " + QByteArray("alice:" + kAlicePassword.toUtf8()).toBase64();
constexpr qint64 kAttachmentSize = 16 * 1024 * 1024;

class ConnectionDeadlinesEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        const QString dir = test_support::makeScratchDir(QStringLiteral("connection-deadlines"));
        m_accounts = prepareAccounts(dir + QStringLiteral("/storage"));
        // Spooled upload parts go here, not into the machine's temporary folder.
        m_server.setEnvironmentVariable(QStringLiteral("TMPDIR"), dir);
        m_port = startServer(m_server, dir + QStringLiteral("/storage"));
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
        // The one-time costs of a first web connection are not the clients'.
        ASSERT_EQ(call(QStringLiteral("GET"), QStringLiteral("rooms")).status, 200);
    }

    void TearDown() override
    {
        m_server.sendSignal(SIGTERM);
        EXPECT_TRUE(m_server.waitForFinished());
    }

    HttpAnswer call(const QString& method, const QString& path, const QStringList& headers = {},
        const QByteArray& body = QByteArray())
    {
        return curl(m_port, method, QStringLiteral("/api/v1/") + path,
            QStringList { QStringLiteral("Authorization: ") + QString::fromLatin1(kAuthorization) } + headers, body);
    }

    // deadline_client.py MODE PORT ARGUMENTS...; the mode first.
    std::unique_ptr<LineProcess> startClient(const QStringList& arguments)
    {
        QStringList all { scriptPath(QStringLiteral("deadline_client.py")), arguments.first(),
            QString::number(m_port) };
        all += arguments.mid(1);
        return std::make_unique<LineProcess>(debianPython(), all);
    }

    // The descriptors the server has open, once the closes it is still hearing of are done.
    int settledDescriptors()
    {
        int count = openDescriptors();
        runUntil(
            [&] {
                runFor(500);
                return std::exchange(count, openDescriptors()) == count;
            },
            kGenerousWaitMs);
        return count;
    }

    int openDescriptors() const
    {
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(m_server.processId()))
                       .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                       .size());
    }

    // The connections' outcomes, one line per connection; empty when they do not all come.
    static QList<QJsonObject> outcomes(LineProcess& client, int count, int timeoutMs)
    {
        QList<QJsonObject> records;
        for (int index = 0; index < count; ++index) {
            const QString line = client.waitForLine(QStringLiteral("{\"index\": %1,").arg(index), timeoutMs);
            if (line.isNull()) {
                ADD_FAILURE() << "no outcome of connection " << index << ": " << client.errorOutput().toStdString();
                return {};
            }
            records.append(jsonLine(line));
        }
        return records;
    }

    QJsonArray messagesOfRelease()
    {
        const HttpAnswer answer
            = call(QStringLiteral("GET"), QStringLiteral("rooms/%1/messages").arg(m_accounts.releaseRoomId));
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json().value(QStringLiteral("messages")).toArray();
    }

    // The memory a connection costs, for the record: while it is held, and what stays of it.
    void recordMemoryPerConnection(const char* name, qint64 baseline, int count)
    {
        if (!builtWithSanitizers() && baseline > 0) {
            RecordProperty(name, QString::number((m_server.memoryFigure("VmRSS") - baseline) / count).toStdString());
        }
    }

    ServerProcess m_server;
    Accounts m_accounts;
    quint16 m_port = 0;
};

// A request head that trickles in is answered 408 and closed in its time from its first byte,
// wherever it stands: an ordinary API request, one that stays a beginning of the events
// channel's handshake, and one that looked like that handshake for most of its time.
TEST_F(ConnectionDeadlinesEndToEndTest, SlowRequestHeadsAreAnswered408AndClosed)
{
    constexpr int kSlowHeads = 20;
    const int descriptors = settledDescriptors();
    const qint64 memory = m_server.memoryFigure("VmRSS");
    const auto slowHeads = startClient({ QStringLiteral("trickle"), QString::number(kSlowHeads),
        QStringLiteral("GET /api/v1/status HTTP/1.1\r\nHost: x\r\nX-Slow: "), QString(), QStringLiteral("5") });
    const auto eventsPrefix = startClient({ QStringLiteral("trickle"), QStringLiteral("1"),
        QStringLiteral("GET /api/v1/ev"), QString(), QStringLiteral("1000") });
    // Once it left the prefix, the same client opens a late head: a time counted from the hand-over
    // would end with the late head's, one counted from the first byte 22.5 s before it.
    const auto handedOver = startClient({ QStringLiteral("trickle"), QStringLiteral("1"),
        QStringLiteral("GET /api/v1/ev"), QStringLiteral("ents2 HTTP/1.1\r\nHost: x\r\nX-Slow: "), QStringLiteral("5"),
        QStringLiteral("5"), QStringLiteral("GET /api/v1/status HTTP/1.1\r\nHost: x\r\nX-Slow: ") });
    ASSERT_TRUE(runUntil([&] { return openDescriptors() >= descriptors + kSlowHeads + 2; }, 60000));
    recordMemoryPerConnection("rssPerSlowHead", memory, kSlowHeads + 2);

    const struct {
        const char* name;
        LineProcess& client;
        int count;
    } cases[] = {
        { "slow heads", *slowHeads, kSlowHeads },
        { "inside the events prefix", *eventsPrefix, 1 },
        { "handed over from the events prefix, and the late head", *handedOver, 2 },
    };
    QList<QJsonObject> handedOverOutcomes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QJsonObject> records = outcomes(c.client, c.count, 200000);
        for (const QJsonObject& outcome : records) {
            EXPECT_GE(outcome.value(QStringLiteral("closedAfter")).toDouble(-1), 25);
            EXPECT_EQ(outcome.value(QStringLiteral("received")).toString(),
                QStringLiteral("HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"));
        }
        if (&c.client == handedOver.get()) {
            handedOverOutcomes = records;
        }
    }
    ASSERT_EQ(handedOverOutcomes.size(), 2);
    EXPECT_LT(handedOverOutcomes[0].value(QStringLiteral("closedAs")).toInt(),
        handedOverOutcomes[1].value(QStringLiteral("closedAs")).toInt());
    EXPECT_TRUE(runUntil([&] { return openDescriptors() <= descriptors; }, kGenerousWaitMs)) << openDescriptors();
    recordMemoryPerConnection("rssLeftPerSlowHead", memory, kSlowHeads + 2);
    EXPECT_TRUE(m_server.output().contains(QStringLiteral("A request head did not come whole within 30 s")));
}

// An upload that stops half-way is given up: 408, its connection closed, its spooled part
// freed with every other descriptor it held, and nothing posted.
TEST_F(ConnectionDeadlinesEndToEndTest, SilentUploadsAreAbandonedWithWhatTheyHeld)
{
    constexpr int kUploads = 5;
    const int descriptors = settledDescriptors();
    const qint64 memory = m_server.memoryFigure("VmRSS");
    const auto uploads = startClient({ QStringLiteral("upload"), QString::number(kUploads),
        QStringLiteral("/api/v1/share-files?roomId=%1").arg(m_accounts.releaseRoomId),
        QString::fromLatin1(kAuthorization), QString::number(5 * 1024 * 1024), QString::number(1024 * 1024),
        QStringLiteral("0"), QStringLiteral("0") });
    // A socket and a spooled part each.
    ASSERT_TRUE(runUntil([&] { return openDescriptors() >= descriptors + 2 * kUploads; }, 60000));
    recordMemoryPerConnection("rssPerSilentUpload", memory, kUploads);
    for (const QJsonObject& outcome : outcomes(*uploads, kUploads, 200000)) {
        const double closedAfter = outcome.value(QStringLiteral("closedAfter")).toDouble(-1);
        EXPECT_GE(closedAfter, 25);
        EXPECT_EQ(outcome.value(QStringLiteral("received")).toString(),
            QStringLiteral("HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"));
    }
    EXPECT_TRUE(runUntil([&] { return openDescriptors() <= descriptors; }, kGenerousWaitMs)) << openDescriptors();
    recordMemoryPerConnection("rssLeftPerSilentUpload", memory, kUploads);
    EXPECT_TRUE(messagesOfRelease().isEmpty());
    EXPECT_TRUE(m_server.output().contains(QStringLiteral("A request body got no byte for 30 s")));
}

// Downloads whose clients take nothing are ended by the server, with their sockets and files,
// long before their bodies could have arrived.
TEST_F(ConnectionDeadlinesEndToEndTest, DownloadsThatAreNeverReadAreEnded)
{
    constexpr int kDownloads = 5;
    const QByteArray boundary = "deadline-boundary";
    const QByteArray body = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"message\"\r\nContent-Type: application/json\r\n\r\n"
          "{\"content\":\"big\"}\r\n--"
        + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n"
        + QByteArray(kAttachmentSize, 'b') + "\r\n--" + boundary + "--\r\n";
    const HttpAnswer shared
        = call(QStringLiteral("POST"), QStringLiteral("share-files?roomId=%1").arg(m_accounts.releaseRoomId),
            { QStringLiteral("Content-Type: multipart/form-data; boundary=") + QString::fromLatin1(boundary) }, body);
    ASSERT_EQ(shared.status, 200) << shared.body.toStdString();
    const QJsonArray messages = messagesOfRelease();
    ASSERT_EQ(messages.size(), 1);
    const QJsonArray attachments = messages.first().toObject().value(QStringLiteral("attachments")).toArray();
    ASSERT_EQ(attachments.size(), 1);
    const QString target = QStringLiteral("/api/v1/attachments/%1/big.bin")
                               .arg(attachments.first().toObject().value(QStringLiteral("attachmentId")).toInteger());
    // Whole, for a client that reads it.
    const HttpAnswer whole = call(QStringLiteral("GET"), target.mid(QStringLiteral("/api/v1/").size()));
    ASSERT_EQ(whole.status, 200);
    ASSERT_EQ(whole.body.size(), kAttachmentSize);

    const int descriptors = settledDescriptors();
    const auto downloads = startClient({ QStringLiteral("download"), QString::number(kDownloads), target,
        QString::fromLatin1(kAuthorization), QStringLiteral("16384") });
    for (int index = 0; index < kDownloads; ++index) {
        ASSERT_FALSE(downloads->waitForLine(QStringLiteral("{\"index\": %1, \"sent\"").arg(index), 60000).isNull())
            << downloads->errorOutput().toStdString();
    }
    // A socket and the attachment's file each, until the server lets them go.
    EXPECT_TRUE(runUntil([&] { return openDescriptors() >= descriptors + 2 * kDownloads; }, 60000));
    EXPECT_TRUE(runUntil([&] { return openDescriptors() <= descriptors; }, 120000)) << openDescriptors();
    EXPECT_TRUE(m_server.output().contains(QStringLiteral("The client has taken none of its")));
    downloads->closeInput();
    for (int index = 0; index < kDownloads; ++index) {
        const QString line = downloads->waitForLine(QStringLiteral("{\"index\": %1, \"bytes\"").arg(index), 90000);
        ASSERT_FALSE(line.isNull()) << downloads->errorOutput().toStdString();
        EXPECT_LT(jsonLine(line).value(QStringLiteral("bytes")).toInteger(), kAttachmentSize);
    }
}

// Neither deadline cuts what goes on: a kept connection idle between requests lasts the idle
// time of 60 s, and an upload whose bytes keep coming lasts as long as they do.
TEST_F(ConnectionDeadlinesEndToEndTest, IdleKeptConnectionsAndSteadyUploadsLast)
{
    const auto idle
        = startClient({ QStringLiteral("idle"), QStringLiteral("/api/v1/rooms"), QString::fromLatin1(kAuthorization) });
    // About 40 s: longer than a body may pause, in pieces far apart from each other.
    const auto steady = startClient({ QStringLiteral("upload"), QStringLiteral("1"),
        QStringLiteral("/api/v1/share-files?roomId=%1").arg(m_accounts.releaseRoomId),
        QString::fromLatin1(kAuthorization), QStringLiteral("39000"), QStringLiteral("-1"), QStringLiteral("3"),
        QStringLiteral("3000") });
    const QList<QJsonObject> uploaded = outcomes(*steady, 1, 200000);
    ASSERT_EQ(uploaded.size(), 1);
    EXPECT_TRUE(
        uploaded.first().value(QStringLiteral("received")).toString().startsWith(QLatin1String("HTTP/1.1 200 OK")))
        << uploaded.first().value(QStringLiteral("received")).toString().toStdString();
    EXPECT_EQ(messagesOfRelease().size(), 1);

    const QList<QJsonObject> idled = outcomes(*idle, 1, 200000);
    ASSERT_EQ(idled.size(), 1);
    EXPECT_EQ(idled.first().value(QStringLiteral("status")).toString(), QStringLiteral("HTTP/1.1 200 OK"));
    const double closedAfter = idled.first().value(QStringLiteral("closedAfter")).toDouble(-1);
    EXPECT_GE(closedAfter, 55);
}

} // namespace connection_deadlines_end_to_end
