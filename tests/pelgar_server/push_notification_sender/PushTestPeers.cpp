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

namespace {

bool runOpenssl(const QStringList& arguments, const QString& workingDir)
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

bool writeTestFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

TestCertificateAuthority makeTestCertificateAuthority(const QString& name)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("ca-") + name);
    const QStringList ecKey { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
    TestCertificateAuthority authority;
    const bool made = runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ecKey
                              + QStringList { QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                  QStringLiteral("-out"), QStringLiteral("ca.crt"), QStringLiteral("-days"),
                                  QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                                  QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                  QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") },
                          dir)
        && runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-new") } + ecKey
                + QStringList { QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                    QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1") },
            dir)
        && writeTestFile(dir + QStringLiteral("/server.ext"),
            "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
            "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
        && runOpenssl(QStringList { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                          QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                          QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                          QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
                          QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext") },
            dir);
    if (!made) {
        return authority;
    }
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(dir + QStringLiteral("/ca.crt"));
    if (ca.size() != 1) {
        ADD_FAILURE() << "cannot read the test CA certificate";
        return authority;
    }
    authority.caCertificate = ca.first();
    authority.serverCertificatePath = dir + QStringLiteral("/server.crt");
    authority.serverKeyPath = dir + QStringLiteral("/server.key");
    return authority;
}

} // namespace

const TestCertificateAuthority& TestCertificateAuthority::instance(const QString& name)
{
    static QMap<QString, TestCertificateAuthority> authorities;
    auto it = authorities.find(name);
    if (it == authorities.end()) {
        it = authorities.insert(name, makeTestCertificateAuthority(name));
    }
    return it.value();
}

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

QString systemPython()
{
    // The search path of `command -p`: a python3 first on PATH may lack the distribution's modules.
    const size_t length = ::confstr(_CS_PATH, nullptr, 0);
    QByteArray path(qsizetype(length), '\0');
    ::confstr(_CS_PATH, path.data(), length);
    const QStringList dirs = QString::fromLocal8Bit(path.constData()).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(QStringLiteral("python3"), dirs);
}

TestPushPeer::TestPushPeer(Kind kind, const TestCertificateAuthority& authority)
    : m_dir(test_support::makeScratchDir(QStringLiteral("push-peer")))
    , m_process(std::make_unique<QProcess>())
{
    const QString python = systemPython();
    if (python.isEmpty()) {
        ADD_FAILURE() << "no python3 on the system path";
        m_hasFailed = true;
        return;
    }
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(python,
        { QStringLiteral(PUSH_TEST_PEER_SCRIPT), kind == TokenService ? QStringLiteral("token") : QStringLiteral("h2"),
            QStringLiteral("--cert"), authority.serverCertificatePath, QStringLiteral("--key"), authority.serverKeyPath,
            QStringLiteral("--dir"), m_dir });
}

quint16 TestPushPeer::port() const
{
    if (m_port != 0 || m_hasFailed) {
        return m_port;
    }
    QByteArray output;
    while (!output.contains('\n') && m_process->waitForReadyRead(20000)) {
        output += m_process->readAllStandardOutput();
    }
    const QList<QByteArray> words = output.trimmed().split(' ');
    if (words.size() != 2 || words.first() != "PORT") {
        m_hasFailed = true;
        QFile log(m_dir + QStringLiteral("/peer.log"));
        log.open(QIODevice::ReadOnly);
        ADD_FAILURE() << "the peer did not start: " << output.toStdString() << log.readAll().toStdString();
        return 0;
    }
    m_port = words.last().toUShort();
    return m_port;
}

TestPushPeer::~TestPushPeer()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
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
        if (object.isEmpty()) {
            continue;
        }
        RecordedRequest request;
        request.httpVersion = object.value(QLatin1String("version")).toString();
        request.method = object.value(QLatin1String("method")).toString();
        request.path = object.value(QLatin1String("path")).toString();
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
    return runUntil([&] { return requests().size() >= count; }, timeoutMs);
}

void TestPushPeer::clearRequests()
{
    QFile::remove(m_dir + QStringLiteral("/requests.jsonl"));
}

QString closedLocalAddress()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}
