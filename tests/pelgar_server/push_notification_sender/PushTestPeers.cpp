/*
 * Runs a push peer as a Python child process and exchanges data with it through files in a scratch
 * directory. The constructor only launches the process; the first use of the port waits for it and
 * keeps the outcome. Tests set the status and body before provoking a request, then read back the
 * recorded requests, which are parsed from the file afresh at each call. Clearing deletes that
 * file, so counting starts again from zero.
 */
#include "PushTestPeers.h"

#include "EventLoopWait.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <unistd.h>

// Compares byte for byte, so a name asked for in capitals does not match a lower-case one; an
// absent header and one with an empty value look alike.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [headerName, value] : headers) {
        if (headerName == name) {
            return value;
        }
    }
    return QByteArray();
}

QList<QByteArray> RecordedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto& header : headers) {
        names.append(header.first);
    }
    return names;
}

TestPushPeer::TestPushPeer(Kind kind, const TestCertificateAuthority& authority)
    : m_dir(test_support::makeScratchDir(QStringLiteral("push-peer")))
    , m_process(std::make_unique<QProcess>())
{
    const QString python = systemPython();
    if (python.isEmpty()) {
        ADD_FAILURE() << "no python3 on the system path";
        // Makes port() return 0 at once instead of waiting for a process that was never started.
        m_hasFailed = true;
        return;
    }
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Indexed by Kind, so the order must follow the enum: Http2ServiceWithGoaway is 2 and picks
    // "h2goaway".
    const QString modes[] = { QStringLiteral("token"), QStringLiteral("h2"), QStringLiteral("h2goaway") };
    m_process->start(python,
        { QStringLiteral(PUSH_TEST_PEER_SCRIPT), modes[kind], QStringLiteral("--cert"), authority.serverCertificatePath,
            QStringLiteral("--key"), authority.serverKeyPath, QStringLiteral("--dir"), m_dir });
}

quint16 TestPushPeer::port() const
{
    // A failure is remembered like a port, so later calls return 0 without waiting again.
    if (m_port != 0 || m_hasFailed) {
        return m_port;
    }
    m_port = readPeerPort(m_process.get(), m_dir + QStringLiteral("/peer.log"));
    m_hasFailed = m_port == 0;
    return m_port;
}

TestPushPeer::~TestPushPeer()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(kGenerousWaitMs);
    }
}

QString TestPushPeer::address() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

void TestPushPeer::setAnswer(int status, const QByteArray& body)
{
    // Written aside and renamed, so a request never sees half of it.
    EXPECT_TRUE(writeTestFile(m_dir + QStringLiteral("/status.new"), QByteArray::number(status)));
    EXPECT_TRUE(writeTestFile(m_dir + QStringLiteral("/body.new"), body));
    // rename() replaces an existing target in one step, whereas QFile::rename() refuses to.
    EXPECT_EQ(::rename(QFile::encodeName(m_dir + QStringLiteral("/status.new")).constData(),
                  QFile::encodeName(m_dir + QStringLiteral("/status")).constData()),
        0);
    EXPECT_EQ(::rename(QFile::encodeName(m_dir + QStringLiteral("/body.new")).constData(),
                  QFile::encodeName(m_dir + QStringLiteral("/body")).constData()),
        0);
}

QList<RecordedRequest> TestPushPeer::requests() const
{
    QList<RecordedRequest> requests;
    QFile file(m_dir + QStringLiteral("/requests.jsonl"));
    if (!file.open(QIODevice::ReadOnly)) {
        return requests;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A line still being written has no line end yet and fails to parse: left for later.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // The empty piece after the last line end is skipped here as well.
        if (object.isEmpty()) {
            continue;
        }
        RecordedRequest request;
        request.httpVersion = object.value(QLatin1String("version")).toString();
        request.method = object.value(QLatin1String("method")).toString();
        request.path = object.value(QLatin1String("path")).toString();
        // Pairs in an array keep the order and the repeats of headers, which a JSON object would
        // not.
        for (const QJsonValue& header : object.value(QLatin1String("headers")).toArray()) {
            request.headers.append(
                { header.toArray().at(0).toString().toLatin1(), header.toArray().at(1).toString().toLatin1() });
        }
        request.body = QByteArray::fromBase64(object.value(QLatin1String("body")).toString().toLatin1());
        requests.append(request);
    }
    return requests;
}

bool TestPushPeer::waitForRequests(int count, int timeoutMs) const
{
    // Counts from the last clearing and accepts more than asked for, so an exact count needs its
    // own check.
    return runUntil([&] { return requests().size() >= count; }, timeoutMs);
}

void TestPushPeer::clearRequests()
{
    QFile::remove(m_dir + QStringLiteral("/requests.jsonl"));
}

QString closedLocalAddress()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port; closing the server then leaves it without a
    // listener.
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}

QByteArray TestPushPeer::diagnostics() const
{
    QFile file(m_dir + QStringLiteral("/peer.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
