// What the real server does with web clients that pipeline past the last request a connection
// takes, send malformed requests over and over, or trickle a login's body: the clients are
// deadline_client.py, written from the bytes of HTTP/1.1 over TLS.
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "WebApiTestSupport.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace hostile_web_clients_end_to_end {

using namespace web_api_test;

const QString kRequestTimeoutAnswer
    = QStringLiteral("HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");

class HostileWebClientsEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        const QString dir = test_support::makeScratchDir(QStringLiteral("hostile-web-clients"));
        prepareAccounts(dir + QStringLiteral("/storage"));
        // The log as an operator has it: what clients provoke is what it must not fill with.
        m_server.keepDefaultLogLevel();
        m_port = startServer(m_server, dir + QStringLiteral("/storage"));
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
    }

    void TearDown() override
    {
        m_server.sendSignal(SIGTERM);
        EXPECT_TRUE(m_server.waitForFinished());
    }

    // deadline_client.py MODE PORT ARGUMENTS...; the mode first.
    std::unique_ptr<LineProcess> startClient(const QStringList& arguments) const
    {
        QStringList all { scriptPath(QStringLiteral("deadline_client.py")), arguments.first(),
            QString::number(m_port) };
        all += arguments.mid(1);
        return std::make_unique<LineProcess>(debianPython(), all);
    }

    static QJsonObject outcome(LineProcess& client, int index, int timeoutMs)
    {
        const QString line = client.waitForLine(QStringLiteral("{\"index\": %1,").arg(index), timeoutMs);
        EXPECT_FALSE(line.isNull()) << client.errorOutput().toStdString();
        return line.isNull() ? QJsonObject() : jsonLine(line);
    }

    ServerProcess m_server;
    quint16 m_port = 0;
};

// A client that pipelines far more requests than its connection takes gets every answer the
// server began, the last announcing the end, and then the end itself rather than a reset that
// would take answers it had not read yet.
TEST_F(HostileWebClientsEndToEndTest, APipeliningClientGetsEveryAnswerOfItsConnectionAndACleanEnd)
{
    const QString session = login(m_port, QStringLiteral("alice"), kAlicePassword);
    ASSERT_FALSE(session.isEmpty());
    const auto client = startClient(
        { QStringLiteral("pipeline"), QStringLiteral("10000"), QStringLiteral("/api/v1/rooms"), session });
    const QJsonObject result = outcome(*client, 0, 300000);
    EXPECT_EQ(result.value(QStringLiteral("answers")).toInt(), 1000);
    EXPECT_EQ(result.value(QStringLiteral("statuses")).toObject(),
        (QJsonObject { { QStringLiteral("HTTP/1.1 200 OK"), 1000 } }));
    EXPECT_EQ(result.value(QStringLiteral("lastConnection")).toString(), QStringLiteral("close"));
    EXPECT_EQ(result.value(QStringLiteral("end")).toString(), QStringLiteral("closed"));
}

// Malformed requests, an obs-fold header line or a request line that is none, each refused
// with 400: the line each provokes is a warning, written at most once a second with the count of
// those held back, so that the log grows by little however many come.
TEST_F(HostileWebClientsEndToEndTest, MalformedRequestsAreWarnedOfAtMostOnceASecond)
{
    constexpr int kConnections = 25;
    constexpr int kRounds = 20;
    const qsizetype logBefore = m_server.output().toUtf8().size();
    const auto obsFolds
        = startClient({ QStringLiteral("malformed"), QString::number(kConnections), QString::number(kRounds),
            QStringLiteral("GET /api/v1/rooms HTTP/1.1\r\nHost: x\r\nX-A: b\r\n folded\r\n\r\n") });
    const auto badLines = startClient({ QStringLiteral("malformed"), QString::number(kConnections),
        QString::number(kRounds), QStringLiteral("GET /api/v1/rooms\r\n\r\n") });
    for (LineProcess* client : { obsFolds.get(), badLines.get() }) {
        for (int index = 0; index < kConnections; ++index) {
            EXPECT_EQ(outcome(*client, index, 300000).value(QStringLiteral("refused")).toInt(), kRounds) << index;
        }
    }
    // Each refusal is told: by a line of its own or in the count of the line after it.
    const QRegularExpression held(QStringLiteral("\\((\\d+) more since the last such line\\)$"));
    const auto told = [&] {
        int count = 0;
        for (const QString& line : m_server.output().split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("HttpRequestStreamReader error occurred:"))) {
                const QRegularExpressionMatch match = held.match(line.trimmed());
                count += 1 + (match.hasMatch() ? match.captured(1).toInt() : 0);
            }
        }
        return count;
    };
    EXPECT_TRUE(runUntil([&] { return told() == 2 * kConnections * kRounds; }, kGenerousWaitMs)) << told();
    const QString written = m_server.output().mid(int(logBefore));
    EXPECT_LT(written.count(QLatin1String("HttpRequestStreamReader error occurred:")), kConnections * kRounds);
    // One limiter for all the socket threads: the lines stand a second apart by the log's own times
    // (all but a tenth of it spared for a thread held between its line's pass and its writing).
    const int gap = smallestGapBetweenLogLines(written, QStringLiteral("HttpRequestStreamReader error occurred:"));
    EXPECT_TRUE(gap < 0 || gap >= 100) << gap;
    EXPECT_FALSE(written.contains(QLatin1String("Critical"))) << written.toStdString();
    EXPECT_LE(written.toUtf8().size(), 64 * 1024);
}

// A login's body that trickles, a byte every 5 or 20 s, is given up once the time for a body of
// its length has passed: 408, and the connection closes.
TEST_F(HostileWebClientsEndToEndTest, ALoginBodyThatTricklesIsAnswered408)
{
    const QString head = QStringLiteral("POST /api/v1/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                        "Content-Length: 1000\r\n\r\n{");
    const auto everyFive
        = startClient({ QStringLiteral("trickle"), QStringLiteral("1"), head, QString(), QStringLiteral("5") });
    const auto everyTwenty
        = startClient({ QStringLiteral("trickle"), QStringLiteral("1"), head, QString(), QStringLiteral("20") });
    for (LineProcess* client : { everyFive.get(), everyTwenty.get() }) {
        const QJsonObject result = outcome(*client, 0, 300000);
        // Null when the connection was still open after the client's patience.
        EXPECT_FALSE(result.value(QStringLiteral("closedAfter")).isNull());
        EXPECT_EQ(result.value(QStringLiteral("received")).toString(), kRequestTimeoutAnswer);
    }
    EXPECT_TRUE(m_server.output().contains(
        QStringLiteral("A request body of 1000 bytes did not come whole within 30 s of its head")));
}

} // namespace hostile_web_clients_end_to_end
