/*
 * Runs nginx as a child process and times request and answer round trips against a server on the
 * loopback address. The port picked first goes into a generated nginx configuration, and the
 * server counts as started once a probe connection succeeds. Clients then block on their own
 * sockets and append latencies, which must be sorted before a percentile is read from them.
 */
#include "HttpBenchSupport.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace http_bench {

// Port 0 lets the system choose. The probe closes on return, so nothing reserves the port until
// the caller's server binds it.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool startNginx(QProcess* nginx, const QString& dir, const QSslCertificate& certificate, const QSslKey& key,
    quint16 tlsPort, quint16 plainPort, const QString& serverBlock)
{
    // With folders given, only these are searched, not PATH.
    const QString nginxPath = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin") });
    if (nginxPath.isEmpty()) {
        std::fprintf(stderr, "nginx is missing: bash scripts/install-deps.sh --bench\n");
        return false;
    }
    // nginx's worker runs as nobody and must read the files.
    QFile::setPermissions(
        dir, QFile::permissions(dir) | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    {
        // The inner scope closes both files, which flushes them to disk before nginx reads them.
        QFile pem(dir + QStringLiteral("/cert.pem"));
        QFile keyPem(dir + QStringLiteral("/key.pem"));
        if (!pem.open(QIODevice::WriteOnly) || !keyPem.open(QIODevice::WriteOnly) || pem.write(certificate.toPem()) < 0
            || keyPem.write(key.toPem()) < 0) {
            return false;
        }
    }
    const QString listen = plainPort == 0
        ? QStringLiteral("listen 127.0.0.1:%1 ssl;").arg(tlsPort)
        : QStringLiteral("listen 127.0.0.1:%1 ssl; listen 127.0.0.1:%2;").arg(tlsPort).arg(plainPort);
    // The three-argument arg() substitutes in one pass, so a percent sign and digit inside
    // serverBlock stay as written. The large keepalive_requests keeps nginx from ending a client's
    // connection in mid-run.
    const QString config = QStringLiteral(
        "worker_processes 1;\n"
        "pid %1/nginx.pid;\n"
        "error_log %1/error.log;\n"
        "events { worker_connections 4096; }\n"
        "http {\n"
        "  access_log off;\n"
        "  client_body_temp_path %1/client_body; proxy_temp_path %1/proxy; fastcgi_temp_path %1/fastcgi;\n"
        "  uwsgi_temp_path %1/uwsgi; scgi_temp_path %1/scgi;\n"
        "  keepalive_requests 100000000;\n"
        "  ssl_certificate %1/cert.pem; ssl_certificate_key %1/key.pem;\n"
        "  server {\n"
        "    %2\n"
        "    %3\n"
        "  }\n"
        "}\n")
                               .arg(dir, listen, serverBlock);
    QFile configFile(dir + QStringLiteral("/nginx.conf"));
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write(config.toUtf8()) < 0) {
        return false;
    }
    configFile.close();
    nginx->setProcessChannelMode(QProcess::ForwardedChannels);
    // With the daemon off, nginx stays the process that QProcess started, so the caller can stop
    // it through that object.
    nginx->start(nginxPath,
        { QStringLiteral("-e"), dir + QStringLiteral("/error.log"), QStringLiteral("-p"), dir, QStringLiteral("-c"),
            configFile.fileName(), QStringLiteral("-g"), QStringLiteral("daemon off;") });
    if (!nginx->waitForStarted()) {
        return false;
    }
    // Ready once it accepts connections.
    for (int attempt = 0; attempt < 500; ++attempt) {
        // A refused connection fails at once, so 500 attempts with 10 ms pauses last about 5
        // seconds. On false, the process may still be running.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, tlsPort);
        if (probe.waitForConnected(100)) {
            return true;
        }
        QThread::msleep(10);
    }
    return false;
}

// The latencies are appended without a lock, so each concurrent client needs a vector of its own;
// the atomic failure count can be shared. Connecting and the TLS handshake are not timed.
void runKeepAliveClient(quint16 port, bool isTls, const QByteArray& request, int requests,
    std::vector<double>* latencies, std::atomic<int>* failures)
{
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (isTls) {
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(30000)) {
            ++*failures;
            return;
        }
    } else {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(30000)) {
            ++*failures;
            return;
        }
    }
    QByteArray buffer;
    for (int i = 0; i < requests; ++i) {
        const auto before = std::chrono::steady_clock::now();
        socket.write(request);
        qint64 headerEnd = -1;
        qint64 bodyLength = -1;
        while (headerEnd < 0 || buffer.size() < headerEnd + bodyLength) {
            // The wait also sends the queued request, as no event loop runs here. The 30 seconds
            // apply to each wait, not to the whole answer.
            if (!socket.waitForReadyRead(30000)) {
                ++*failures;
                return;
            }
            buffer += socket.readAll();
            if (headerEnd < 0 && (headerEnd = buffer.indexOf("\r\n\r\n")) >= 0) {
                // From here headerEnd is the body's offset: a 120-byte header with a length of 50
                // completes at 170 bytes. Without a length header the body counts as empty.
                headerEnd += 4;
                const qsizetype at = buffer.left(headerEnd).toLower().indexOf("content-length: ");
                bodyLength = at >= 0 ? buffer.mid(at + 16, buffer.indexOf('\r', at) - at - 16).toLongLong() : 0;
            }
        }
        buffer.remove(0, headerEnd + bodyLength);
        latencies->push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
    }
}

// Needs ascending order. For 200 values, a share of 0.5 gives index 100, and a share of 1 is
// capped at 199.
double percentile(const std::vector<double>& sorted, double share)
{
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * share))];
}

} // namespace http_bench
