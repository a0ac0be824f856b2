// The real server behind nginx set up as the README's reverse proxy paragraph says: a browser's
// login, posts and events channel through the proxy; and what the server refuses behind a proxy
// that passes its own Host instead of the browser's.
#include "EventLoopWait.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "TestPeerSupport.h"
#include "WebApiTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace reverse_proxy_test {

using namespace web_api_test;

// Debian's nginx in one foreground process, its files in a scratch folder: in front of the
// upstream, one server as the README sets it up and one that leaves nginx's own Host.
class Nginx {
public:
    ~Nginx()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(kGenerousWaitMs)) {
                m_process.kill();
                m_process.waitForFinished(kGenerousWaitMs);
            }
        }
    }

    bool start(quint16 upstreamPort)
    {
        const QString dir = test_support::makeScratchDir(QStringLiteral("nginx"));
        // Its own certificate for the browsers.
        const TestCertificateAuthority& authority = TestCertificateAuthority::instance(QStringLiteral("proxy"));
        if (authority.serverCertificatePath.isEmpty()) {
            return false;
        }
        // Another process may take a port between the probe and nginx's bind: then again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freeLoopbackPort();
            m_bareHostPort = freeLoopbackPort();
            if (m_port == 0 || m_bareHostPort == 0 || m_port == m_bareHostPort
                || !writeTestFile(dir + "/nginx.conf", configuration(dir, authority, upstreamPort))) {
                continue;
            }
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(QStringLiteral("/usr/sbin/nginx"),
                { QStringLiteral("-p"), dir, QStringLiteral("-c"), dir + "/nginx.conf", QStringLiteral("-e"),
                    dir + "/error.log" });
            if (!m_process.waitForStarted(kGenerousWaitMs)) {
                break;
            }
            if (runUntil([this] {
                    return m_process.state() == QProcess::NotRunning
                        || (isListening(m_port) && isListening(m_bareHostPort));
                })
                && m_process.state() != QProcess::NotRunning) {
                return true;
            }
            m_process.waitForFinished(kGenerousWaitMs);
        }
        QFile log(dir + "/error.log");
        ADD_FAILURE() << "nginx did not start: " << m_process.readAll().toStdString()
                      << (log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string());
        return false;
    }

    // The proxy as the README sets it up.
    quint16 port() const { return m_port; }
    // A proxy that sends the upstream nginx's default Host, the upstream's address.
    quint16 bareHostPort() const { return m_bareHostPort; }

private:
    static bool isListening(quint16 port)
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(1000);
    }

    QByteArray configuration(const QString& dir, const TestCertificateAuthority& authority, quint16 upstreamPort) const
    {
        const QString upstream = QStringLiteral("https://127.0.0.1:%1").arg(upstreamPort);
        const QString proxied = QStringLiteral(R"(
        ssl_certificate %1;
        ssl_certificate_key %2;
        location / {
            proxy_pass %3;
            proxy_ssl_verify off;
            %4
            proxy_http_version 1.1;
            proxy_set_header Upgrade $http_upgrade;
            proxy_set_header Connection "upgrade";
        }
)")
                                    .arg(authority.serverCertificatePath, authority.serverKeyPath, upstream);
        return QStringLiteral(R"(daemon off;
master_process off;
pid %1/nginx.pid;
error_log %1/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path %1/client_body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    server {
        listen 127.0.0.1:%2 ssl;
%4
    }
    server {
        listen 127.0.0.1:%3 ssl;
%5
    }
}
)")
            .arg(dir)
            .arg(m_port)
            .arg(m_bareHostPort)
            .arg(proxied.arg(QStringLiteral("proxy_set_header Host $http_host;")), proxied.arg(QString()))
            .toUtf8();
    }

    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_bareHostPort = 0;
};

class ReverseProxyEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString storageDir = test_support::makeScratchDir(QStringLiteral("proxied")) + QStringLiteral("/storage");
        m_accounts = prepareAccounts(storageDir);
        m_port = startServer(m_server, storageDir);
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
        ASSERT_TRUE(m_nginx.start(m_port));
    }

    // As a browser at the proxy's address sends it.
    static QString originOf(quint16 port) { return QStringLiteral("https://127.0.0.1:%1").arg(port); }

    ServerProcess m_server;
    quint16 m_port = 0;
    Accounts m_accounts;
    Nginx m_nginx;
};

// Through the proxy a browser logs in, opens its events channel, posts and hears of its post, and
// its logout closes the channel; behind a proxy that passes its own Host, the same calls are
// refused as cross-origin.
TEST_F(ReverseProxyEndToEndTest, ABrowserWorksThroughTheProxyThatPassesItsHost)
{
    const quint16 proxy = m_nginx.port();
    const QString origin = QStringLiteral("Origin: ") + originOf(proxy);
    const QByteArray credentials
        = QJsonDocument(QJsonObject { { "userName", "bob" }, { "password", kPassword } }).toJson();
    const HttpAnswer loggedIn
        = curl(proxy, QStringLiteral("POST"), QStringLiteral("/api/v1/login"), { origin }, credentials);
    ASSERT_EQ(loggedIn.status, 200) << loggedIn.head.toStdString() << loggedIn.body.toStdString();
    const QString session = loggedIn.json().value(QStringLiteral("userSessionId")).toString();
    const QString cookie = QStringLiteral("PelgarUserSessionId=") + session;

    const std::unique_ptr<LineProcess> events = startEventsClient(proxy, cookie, originOf(proxy));
    ASSERT_FALSE(events->waitForLine(QStringLiteral("open")).isNull())
        << events->errorOutput().toStdString() << events->lines().join('\n').toStdString();
    const QString text = QStringLiteral("posted through the proxy");
    const HttpAnswer posted = curl(proxy, QStringLiteral("POST"),
        QStringLiteral("/api/v1/rooms/%1/messages").arg(m_accounts.releaseRoomId),
        { origin, QStringLiteral("Cookie: ") + cookie }, QJsonDocument(QJsonObject { { "content", text } }).toJson());
    EXPECT_EQ(posted.status, 200) << posted.body.toStdString();
    EXPECT_FALSE(events->waitForLine(text).isNull()) << events->lines().join('\n').toStdString();

    const quint16 bare = m_nginx.bareHostPort();
    const HttpAnswer refused = curl(bare, QStringLiteral("POST"), QStringLiteral("/api/v1/login"),
        { QStringLiteral("Origin: ") + originOf(bare) }, credentials);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(
        refused.json().value(QStringLiteral("errorText")).toString(), QStringLiteral("Cross-origin request refused"))
        << refused.body.toStdString();
    const std::unique_ptr<LineProcess> refusedEvents = startEventsClient(bare, cookie, originOf(bare));
    EXPECT_EQ(
        jsonLine(refusedEvents->waitForLine(QStringLiteral("refused"))).value(QStringLiteral("refused")).toInt(), 403)
        << refusedEvents->errorOutput().toStdString();
    EXPECT_TRUE(runUntil([&] {
        return m_server.output().contains(QStringLiteral("WebSocket handshake from another origin refused"));
    })) << m_server.output().toStdString();

    const HttpAnswer loggedOut = curl(proxy, QStringLiteral("POST"), QStringLiteral("/api/v1/logout"),
        { origin, QStringLiteral("Cookie: ") + cookie });
    EXPECT_EQ(loggedOut.status, 200) << loggedOut.body.toStdString();
    const QJsonObject closed = jsonLine(events->waitForLine(QStringLiteral("closed")));
    EXPECT_EQ(closed.value(QStringLiteral("closed")).toInt(), 1000);
}

} // namespace reverse_proxy_test
