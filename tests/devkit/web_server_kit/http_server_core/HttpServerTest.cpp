#include "HttpServer.h"
#include "HostPort.h"
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "OpenSslCertificateHolder.h"
#include "ReaderTestSupport.h"
#include "impl/HttpContentReaders.h"
#include "impl/HttpKitTcpListener.h"
#include "impl/ServerSocketHandler.h"

#include "CommitGate.h"
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "SocketDelivery.h"
#include "TcpTestSupport.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"
#include "TlsSocket.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

struct CertificateAndKey {
    QSslCertificate certificate;
    QSslKey key;
};

const CertificateAndKey& httpTestCertificate()
{
    static const CertificateAndKey pair = [] {
        OpenSslCertificateHolder holder;
        holder.generate(QSsl::Ec);
        CertificateAndKey result;
        holder.toQt(&result.certificate, &result.key);
        return result;
    }();
    return pair;
}

QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((i * 31 + i / 977) % 256);
    }
    return bytes;
}

struct ProcessResult {
    bool finished = false;
    QByteArray output;
};

ProcessResult runProcess(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    ProcessResult result;
    result.finished = runUntil([&process] { return process.state() == QProcess::NotRunning; }, 120000);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.output = process.readAllStandardOutput();
    return result;
}

} // namespace

// The server side of one test: the kit's listener on 127.0.0.1, an HttpServer behind it and a
// small application answering by path.
class HttpServerTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const CertificateAndKey none;
        const CertificateAndKey& pair = GetParam() ? httpTestCertificate() : none;
        m_listener = std::make_unique<http_server_core_impl::TcpListener>(
            HostPort(QStringLiteral("127.0.0.1"), 0), pair.certificate, pair.key);
        m_server = std::make_unique<HttpServer>();
        QObject::connect(m_listener.get(), &http_server_core_impl::TcpListener::newConnection, m_server.get(),
            &HttpServer::handleIncomingConnection);
        QObject::connect(m_listener.get(), &http_server_core_impl::TcpListener::newConnection,
            [this](QTcpSocket* socket) { m_serverSockets.append(socket); });
        QObject::connect(
            m_server.get(), &HttpServer::httpRequest, [this](HttpRequestContext* context) { answer(context); });
        QObject::connect(m_server.get(), &HttpServer::httpRequestHead, [](HttpRequestContext* context) {
            if (context->request()->path() == QLatin1String("/refuse")) {
                context->response()->setStatusCode(403);
                context->response()->send(QByteArray("refused"));
            } else if (context->request()->path() == QLatin1String("/sequential-at-head")) {
                auto* device = new FeedDevice();
                device->feed("abc");
                context->response()->send(device);
            }
        });
        m_dir = test_support::makeScratchDir(QStringLiteral("http-server"));
        writeFile(QStringLiteral("file1000"), patternBytes(1000));
        writeFile(QStringLiteral("big"), patternBytes(1048576 + 17));
    }

    void TearDown() override
    {
        m_listener.reset();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_dir + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    void answer(HttpRequestContext* context)
    {
        const HttpRequest* request = context->request();
        HttpResponse* response = context->response();
        const QString path = request->path();
        ++m_requestCount;
        if (path == QLatin1String("/small")) {
            response->setContentType(QStringLiteral("text/plain"));
            response->send(QByteArray("hello"));
        } else if (path == QLatin1String("/bigbytes")) {
            response->setContentType(QStringLiteral("application/json"));
            response->send(patternBytes(1048576 + 17));
        } else if (path == QLatin1String("/40000bytes")) {
            response->send(patternBytes(40000));
        } else if (path == QLatin1String("/4mib")) {
            response->send(QByteArray(4 * 1048576, 'm'));
        } else if (path == QLatin1String("/file1000") || path == QLatin1String("/big")
            || path == QLatin1String("/huge")) {
            response->setContentType(QStringLiteral("application/octet-stream"));
            auto* file = new QFile(m_dir + path);
            file->open(QIODevice::ReadOnly);
            m_servedFile = file;
            response->send(file);
        } else if (path == QLatin1String("/upload")) {
            QByteArray summary = request->method() == HttpRequest::Post ? "POST\n" : "?\n";
            for (const HttpMultipartFormPart& part : request->multipartFormData().parts()) {
                part.data()->seek(0);
                const QByteArray data = part.data()->readAll();
                for (const HttpHeader& parameter : part.dispositionParameters()) {
                    summary += parameter.name().toUtf8() + '=' + parameter.value().toUtf8() + ';';
                }
                summary += QByteArray::number(data.size()) + ' '
                    + QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex() + '\n';
            }
            response->setStatusCode(201);
            response->send(summary);
        } else if (path == QLatin1String("/sequential")) {
            // A body that cannot be positioned: the response cannot be started.
            auto* device = new FeedDevice();
            device->feed("abc");
            response->send(device);
        } else if (path == QLatin1String("/hold")) {
            m_held.append(context);
        } else {
            response->setStatusCode(404);
            response->send(QByteArray("not found"));
        }
    }

    // A client of our own, for what must happen while it is connected.
    void connectClient(QSslSocket& client) const
    {
        client.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (GetParam()) {
            client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_listener->port());
        } else {
            client.connectToHost(QHostAddress::LocalHost, m_listener->port());
        }
    }

    // The descriptor of the server's end of the client's connection, found by its ports: Qt's TLS
    // socket does not tell its own.
    int serverDescriptorOf(const QSslSocket& client) const
    {
        const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files);
        for (const QString& name : descriptors) {
            const int descriptor = name.toInt();
            sockaddr_in local {};
            sockaddr_in peer {};
            socklen_t localSize = sizeof(local);
            socklen_t peerSize = sizeof(peer);
            if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localSize) == 0
                && getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0
                && local.sin_family == AF_INET && ntohs(local.sin_port) == m_listener->port()
                && ntohs(peer.sin_port) == client.localPort()) {
                return descriptor;
            }
        }
        return -1;
    }

    // The test client of http_test_client.py in the mode and with the arguments that follow the
    // port and whether it speaks TLS.
    void startTestClient(QProcess& process, const QString& mode, const QStringList& arguments) const
    {
        const QString python = QStandardPaths::findExecutable(
            QStringLiteral("python3"), { QStringLiteral("/usr/bin"), QStringLiteral("/bin") });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(python,
            QStringList { QStringLiteral(HTTP_TEST_CLIENT_SCRIPT), mode, QString::number(m_listener->port()),
                GetParam() ? QStringLiteral("1") : QStringLiteral("0") }
                + arguments);
    }

    // Whether the server's end of its last connection has said all it will: gone, or its output
    // shut while it still reads.
    bool hasLastConnectionEndedOutput() const
    {
        if (m_serverSockets.isEmpty()) {
            return false;
        }
        const QPointer<QTcpSocket> socket = m_serverSockets.last();
        if (socket.isNull() || socket->state() == QAbstractSocket::UnconnectedState) {
            return true;
        }
        tcp_info info {};
        socklen_t size = sizeof(info);
        return getsockopt(int(socketDescriptorOf(socket)), IPPROTO_TCP, TCP_INFO, &info, &size) == 0
            && (info.tcpi_state == TCP_FIN_WAIT1 || info.tcpi_state == TCP_FIN_WAIT2 || info.tcpi_state == TCP_CLOSING);
    }

    // Whether all the client wrote has been taken off the server's end of the connection.
    bool isTakenByServer(QSslSocket& client) const
    {
        if (client.bytesToWrite() > 0 || client.encryptedBytesToWrite() > 0) {
            return false;
        }
        const int serverDescriptor = serverDescriptorOf(client);
        int unacknowledged = 0;
        int unread = 0;
        return serverDescriptor >= 0 && ioctl(int(client.socketDescriptor()), SIOCOUTQ, &unacknowledged) == 0
            && unacknowledged == 0 && ioctl(serverDescriptor, FIONREAD, &unread) == 0 && unread == 0;
    }

    // Asks for the path on a client with little room: what it has not taken waits in the kernel and
    // the server.
    void requestWithLittleRoom(QSslSocket& client, const QByteArray& path)
    {
        client.setReadBufferSize(65536);
        connectClient(client);
        ASSERT_TRUE(runUntil([&client] {
            return client.state() == QAbstractSocket::ConnectedState && (!GetParam() || client.isEncrypted());
        }));
        // A fixed receive buffer keeps the kernel from growing it to tens of MiB.
        client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 65536);
        client.write("GET " + path + " HTTP/1.1\r\n\r\n");
    }

    // Connects the client and waits until both ends have the connection.
    void connectAndWait(QSslSocket& client)
    {
        const qsizetype accepted = m_serverSockets.size();
        connectClient(client);
        ASSERT_TRUE(runUntil([&] {
            return m_serverSockets.size() > accepted && client.state() == QAbstractSocket::ConnectedState
                && (!GetParam() || client.isEncrypted());
        }));
    }

    // Writes the bytes and waits until the server has read them and had a turn to handle them.
    void deliver(QSslSocket& client, const QByteArray& bytes)
    {
        client.write(bytes);
        ASSERT_TRUE(runUntil([&] { return isTakenByServer(client); }));
        ASSERT_TRUE(tcp_test::waitForGreenTick());
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(GetParam() ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_listener->port())
            .arg(path);
    }

    QByteArray curl(const QStringList& arguments)
    {
        const ProcessResult result = runProcess(QStringLiteral("curl"),
            QStringList { QStringLiteral("-sS"), QStringLiteral("-k"), QStringLiteral("--http1.1"),
                QStringLiteral("--noproxy"), QStringLiteral("*") }
                + arguments);
        EXPECT_TRUE(result.finished);
        return result.output;
    }

    // What the server sent back to raw bytes, and whether it closed the connection.
    struct RawReply {
        QByteArray bytes;
        bool closed = false;
    };

    // One byte at a time when bytewise, each sent once the server's kernel has taken the last.
    RawReply raw(const QByteArray& request, bool bytewise = false)
    {
        const QString python = QStandardPaths::findExecutable(
            QStringLiteral("python3"), { QStringLiteral("/usr/bin"), QStringLiteral("/bin") });
        const ProcessResult result = runProcess(python,
            { QStringLiteral(HTTP_TEST_CLIENT_SCRIPT), QStringLiteral("raw"), QString::number(m_listener->port()),
                GetParam() ? QStringLiteral("1") : QStringLiteral("0"),
                bytewise ? QStringLiteral("1") : QStringLiteral("0"), QString::fromLatin1(request.toHex()) });
        EXPECT_TRUE(result.finished);
        const QList<QByteArray> lines = result.output.split('\n');
        EXPECT_GE(lines.size(), 2) << result.output.toStdString();
        RawReply reply;
        if (lines.size() >= 2) {
            reply.bytes = QByteArray::fromHex(lines.at(0));
            reply.closed = lines.at(1) == "closed";
        }
        return reply;
    }

    std::unique_ptr<http_server_core_impl::TcpListener> m_listener;
    std::unique_ptr<HttpServer> m_server;
    QString m_dir;
    int m_requestCount = 0;
    QList<QPointer<HttpRequestContext>> m_held;
    QList<QPointer<QTcpSocket>> m_serverSockets;
    // The file of the last file answer, while the answer has it.
    QPointer<QFile> m_servedFile;
};

namespace {

QByteArray responseBytes(const QByteArray& statusLine, const QByteArray& headers, const QByteArray& body)
{
    return statusLine + "\r\n" + headers + "\r\n" + body;
}

} // namespace

TEST_P(HttpServerTest, ExactResponseThenCloseWhenEitherSideSaysSo)
{
    for (const QByteArray request : { "GET /small HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
             "GET /small HTTP/1.1\r\nConnection: keep-alive, Close\r\n\r\n", "GET /small HTTP/1.0\r\n\r\n" }) {
        const RawReply reply = raw(request);
        EXPECT_TRUE(reply.closed) << request.toStdString();
        EXPECT_EQ(reply.bytes,
            responseBytes(
                "HTTP/1.1 200 OK", "Connection: close\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n", "hello"))
            << request.toStdString();
    }
}

TEST_P(HttpServerTest, KeepAliveServesTheNextRequestOnTheSameConnection)
{
    const QString python = QStandardPaths::findExecutable(
        QStringLiteral("python3"), { QStringLiteral("/usr/bin"), QStringLiteral("/bin") });
    const ProcessResult viaHttpClient = runProcess(python,
        { QStringLiteral(HTTP_TEST_CLIENT_SCRIPT), QStringLiteral("keepalive"), QString::number(m_listener->port()),
            GetParam() ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("/big") });
    EXPECT_EQ(viaHttpClient.output, QByteArray("200 1048593\n200 1048593\n"));

    const QByteArray viaCurl
        = curl({ QStringLiteral("-H"), QStringLiteral("Connection: Upgrade, KEEP-ALIVE"), QStringLiteral("-w"),
            QStringLiteral(" %{num_connects}\n"), url(QStringLiteral("/small")), url(QStringLiteral("/small")) });
    EXPECT_EQ(viaCurl, QByteArray("hello 1\nhello 0\n"));

    // HTTP/1.1 keeps the connection unless asked not to; HTTP/1.0 only when asked to.
    const struct {
        QStringList options;
        QByteArray connects;
    } defaults[] = {
        { {}, "hello 1\nhello 0\n" },
        { { QStringLiteral("--http1.0") }, "hello 1\nhello 1\n" },
        { { QStringLiteral("--http1.0"), QStringLiteral("-H"), QStringLiteral("Connection: keep-alive") },
            "hello 1\nhello 0\n" },
        { { QStringLiteral("-H"), QStringLiteral("Connection: close") }, "hello 1\nhello 1\n" },
    };
    for (const auto& c : defaults) {
        EXPECT_EQ(curl(c.options
                      + QStringList { QStringLiteral("-w"), QStringLiteral(" %{num_connects}\n"),
                          url(QStringLiteral("/small")), url(QStringLiteral("/small")) }),
            c.connects)
            << c.options.join(' ').toStdString();
    }
}

TEST_P(HttpServerTest, KeptConnectionsEndWhenIdleOrAfterTheirLastRequest)
{
    tcp_test::FrozenGreenClock clock;
    constexpr int kIdleMs = 5000;
    m_server->setKeepAliveLimits(kIdleMs, 3);
    QSslSocket client;
    connectClient(client);
    QByteArray received;
    const auto answered = [&](int count) {
        return runUntil([&] {
            received += client.readAll();
            return received.count("HTTP/1.1 200 OK") == count && received.endsWith("a");
        });
    };
    // A request the application holds keeps its connection however long it takes.
    client.write("GET /hold HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(runUntil([this] { return m_held.size() == 1; }));
    tcp_test::FrozenGreenClock::advance(3 * kIdleMs);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    m_held.at(0)->response()->send(QByteArray("a"));
    ASSERT_TRUE(answered(1));
    // Short of the idle limit the connection serves the next request.
    tcp_test::FrozenGreenClock::advance(kIdleMs - 100);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    client.write("GET /hold HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(runUntil([this] { return m_held.size() == 2; }));
    m_held.at(1)->response()->send(QByteArray("a"));
    ASSERT_TRUE(answered(2));
    EXPECT_TRUE(received.endsWith("Connection: keep-alive\r\nContent-Length: 1\r\n\r\na"));
    tcp_test::FrozenGreenClock::advance(kIdleMs + 100);
    EXPECT_TRUE(runUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));

    // The last request a connection takes is answered with its end announced.
    const RawReply reply = raw(QByteArray("GET /small HTTP/1.1\r\n\r\n").repeated(4));
    EXPECT_TRUE(reply.closed);
    const QByteArray kept = "Connection: keep-alive\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n";
    EXPECT_EQ(reply.bytes,
        responseBytes("HTTP/1.1 200 OK", kept, "hello").repeated(2)
            + responseBytes(
                "HTTP/1.1 200 OK", "Connection: close\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n", "hello"));
}

TEST_P(HttpServerTest, PipelinedRequestsAreAnsweredInRequestOrder)
{
    // The first request is held; the second is answered at once but must wait for the first.
    QObject::connect(m_server.get(), &HttpServer::httpRequest, [this](HttpRequestContext* context) {
        if (context->request()->path() == QLatin1String("/small") && !m_held.isEmpty() && m_held.first()) {
            HttpResponse* held = m_held.first()->response();
            held->setContentType(QStringLiteral("text/plain"));
            held->send(QByteArray("first"));
        }
    });
    const RawReply reply = raw("GET /hold HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"
                               "GET /small HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(reply.closed);
    EXPECT_EQ(reply.bytes,
        responseBytes(
            "HTTP/1.1 200 OK", "Connection: keep-alive\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n", "first")
            + responseBytes(
                "HTTP/1.1 200 OK", "Connection: close\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n", "hello"));
}

TEST_P(HttpServerTest, RequestsReadAheadOfTheirAnswersAreBounded)
{
    QSslSocket client;
    connectClient(client);
    QByteArray requests;
    for (int i = 0; i < 40; ++i) {
        requests += "GET /hold HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
    }
    client.write(requests);
    const int limit = http_server_core_impl::ServerSocketHandler::kMaxPendingRequests;
    ASSERT_TRUE(runUntil([this, limit] { return m_held.size() == limit; }));
    // Each answer lets one more request in, never more.
    for (int answered = 0; answered < 40 - limit; ++answered) {
        m_held.at(answered)->response()->send(QByteArray("a"));
        ASSERT_TRUE(runUntil([this, limit, answered] { return m_held.size() >= limit + answered + 1; }));
        EXPECT_EQ(m_held.size(), limit + answered + 1);
    }
    for (int i = 40 - limit; i < 40; ++i) {
        m_held.at(i)->response()->send(QByteArray("a"));
    }
    const QByteArray oneAnswer = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\na";
    QByteArray received;
    ASSERT_TRUE(runUntil([&] {
        received += client.readAll();
        return received.size() >= 40 * oneAnswer.size();
    }));
    EXPECT_EQ(received, oneAnswer.repeated(40));
}

TEST_P(HttpServerTest, RangesAndHead)
{
    const QByteArray file = patternBytes(1000);
    const QByteArray keep = "Connection: close\r\n";
    QByteArray etag;
    {
        const RawReply reply = raw("HEAD /file1000 HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(reply.closed);
        const qsizetype tagStart = reply.bytes.indexOf("ETag: ") + 6;
        etag = reply.bytes.mid(tagStart, 40);
        EXPECT_EQ(reply.bytes,
            responseBytes("HTTP/1.1 200 OK",
                "Connection: close\r\nContent-Type: application/octet-stream\r\nETag: " + etag
                    + "\r\nContent-Length: 1000\r\nAccept-Ranges: bytes\r\n",
                ""));
    }
    const QByteArray headersBefore = "Connection: close\r\nContent-Type: application/octet-stream\r\nETag: " + etag;
    const auto partial = [&](int first, int last) {
        return responseBytes("HTTP/1.1 206 Partial Content",
            headersBefore + "\r\nContent-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last)
                + "/1000\r\nContent-Length: " + QByteArray::number(last - first + 1) + "\r\n",
            file.mid(first, last - first + 1));
    };
    const QByteArray whole = responseBytes(
        "HTTP/1.1 200 OK", headersBefore + "\r\nContent-Length: 1000\r\nAccept-Ranges: bytes\r\n", file);
    const struct {
        const char* name;
        QByteArray requestHeaders;
        QByteArray expected;
    } cases[] = {
        { "open range", "Range: bytes=100-\r\n",
            responseBytes("HTTP/1.1 206 Partial Content",
                headersBefore + "\r\nContent-Range: bytes 100-999/1000\r\nContent-Length: 900\r\n", file.mid(100)) },
        { "closed range", "Range: bytes=100-199\r\n", partial(100, 199) },
        { "one byte", "Range: bytes=0-0\r\n", partial(0, 0) },
        { "last byte past the end", "Range: bytes=990-5000\r\n", partial(990, 999) },
        { "last byte before the first", "Range: bytes=200-100\r\n", whole },
        { "several ranges", "Range: bytes=0-1,5-6\r\n", whole },
        { "closed range past the end", "Range: bytes=1000-1005\r\n",
            responseBytes(
                "HTTP/1.1 416 Requested range not satisfiable", headersBefore + "\r\nContent-Length: 0\r\n", "") },
        { "past the end", "Range: bytes=1000-\r\n",
            responseBytes(
                "HTTP/1.1 416 Requested range not satisfiable", headersBefore + "\r\nContent-Length: 0\r\n", "") },
        { "suffix range", "Range: bytes=-500\r\n",
            responseBytes(
                "HTTP/1.1 200 OK", headersBefore + "\r\nContent-Length: 1000\r\nAccept-Ranges: bytes\r\n", file) },
        { "unit in capitals", "Range: Bytes=100-\r\n",
            responseBytes(
                "HTTP/1.1 200 OK", headersBefore + "\r\nContent-Length: 1000\r\nAccept-Ranges: bytes\r\n", file) },
        { "If-Range with the tag", "Range: bytes=999-\r\nIf-Range: " + etag + "\r\n",
            responseBytes("HTTP/1.1 206 Partial Content",
                headersBefore + "\r\nContent-Range: bytes 999-999/1000\r\nContent-Length: 1\r\n", file.mid(999)) },
        { "If-Range with a date", "Range: bytes=999-\r\nIf-Range: Tue, 05 Mar 2024 07:08:09 GMT\r\n",
            responseBytes(
                "HTTP/1.1 200 OK", headersBefore + "\r\nContent-Length: 1000\r\nAccept-Ranges: bytes\r\n", file) },
    };
    for (const auto& c : cases) {
        const RawReply reply = raw("GET /file1000 HTTP/1.1\r\nConnection: close\r\n" + c.requestHeaders + "\r\n");
        EXPECT_EQ(reply.bytes, c.expected) << c.name;
    }
    const RawReply notFound = raw("GET /nothing HTTP/1.1\r\nConnection: close\r\nRange: bytes=1-\r\n\r\n");
    EXPECT_EQ(notFound.bytes, responseBytes("HTTP/1.1 404 Not Found", keep + "Content-Length: 9\r\n", "not found"));

    const QByteArray head = curl({ QStringLiteral("-I"), url(QStringLiteral("/big")) });
    EXPECT_TRUE(head.contains("Content-Length: 1048593\r\n")) << head.toStdString();
}

TEST_P(HttpServerTest, LargeBodiesOfFilesAndBytesAreExact)
{
    for (const char* path : { "/big", "/bigbytes" }) {
        SCOPED_TRACE(path);
        const QByteArray body = curl({ url(QString::fromLatin1(path)) });
        EXPECT_EQ(body.size(), 1048593);
        EXPECT_TRUE(body == patternBytes(1048593));
        // A range across slices ends where it says, with nothing after it.
        const RawReply reply
            = raw(QByteArray("GET ") + path + " HTTP/1.1\r\nRange: bytes=1000-140000\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(reply.closed);
        const QByteArray part = reply.bytes.mid(reply.bytes.indexOf("\r\n\r\n") + 4);
        EXPECT_TRUE(part == patternBytes(1048593).mid(1000, 139001)) << part.size();
    }
}

// The kernel keeps little unsent for a client that reads slowly: the rest of a download waits in
// the server, which reads the file no further ahead than that.
TEST_P(HttpServerTest, AFileIsReadNoFasterThanASlowClientTakesIt)
{
    constexpr qsizetype kSize = 40 * 1048576;
    const QByteArray file = patternBytes(kSize);
    writeFile(QStringLiteral("huge"), file);
    QSslSocket client;
    ASSERT_NO_FATAL_FAILURE(requestWithLittleRoom(client, "/huge"));
    ASSERT_TRUE(runUntil([this] { return !m_serverSockets.isEmpty() && m_serverSockets.last(); }));
    const QPointer<QTcpSocket> serverSocket = m_serverSockets.last();
    QByteArray received;
    qint64 bodyStart = -1;
    qint64 mostAhead = 0;
    qint64 mostInKernel = 0;
    while (bodyStart < 0 || received.size() - bodyStart < kSize) {
        ASSERT_TRUE(runUntil([&client] { return client.bytesAvailable() > 0; })) << received.size();
        if (serverSocket) {
            mostInKernel
                = qMax(mostInKernel, socket_delivery::unacknowledgedBytes(socketDescriptorOf(serverSocket.data())));
        }
        received += client.read(65536);
        if (bodyStart < 0 && received.contains("\r\n\r\n")) {
            bodyStart = received.indexOf("\r\n\r\n") + 4;
        }
        if (bodyStart >= 0 && m_servedFile) {
            mostAhead = qMax(mostAhead, m_servedFile->pos() - (received.size() - bodyStart));
        }
    }
    // The kernel's socket buffers take a few MiB; a server holding the file would be far ahead.
    EXPECT_LT(mostAhead, 16 * 1048576);
    EXPECT_GT(mostAhead, 0);
    // The unsent bytes kept, what the client's window takes and a write's worth beyond them.
    EXPECT_LT(mostInKernel, socket_delivery::kUnsentBytesInKernel + 512 * 1024);
    EXPECT_GT(mostInKernel, 0);
    EXPECT_TRUE(received.mid(bodyStart) == file);
}

TEST_P(HttpServerTest, MultipartUploadThroughCurl)
{
    const QByteArray fileData = patternBytes(3 * 1048576 + 5);
    writeFile(QStringLiteral("upload.bin"), fileData);
    const QByteArray reply = curl({ QStringLiteral("-F"),
        QStringLiteral("json={\"content\":\"hi\"};type=application/json"), QStringLiteral("-F"),
        QStringLiteral("file=@%1/upload.bin;filename=\"up\r\nX: y.bin\"").arg(m_dir), url(QStringLiteral("/upload")) });
    const QByteArray json = "{\"content\":\"hi\"}";
    const QByteArray expected = "POST\nname=json;" + QByteArray::number(json.size()) + ' '
        + QCryptographicHash::hash(json, QCryptographicHash::Sha1).toHex() + "\nname=file;filename=up";
    EXPECT_TRUE(reply.startsWith(expected)) << reply.toStdString();
    EXPECT_TRUE(reply.endsWith(QByteArray::number(fileData.size()) + ' '
        + QCryptographicHash::hash(fileData, QCryptographicHash::Sha1).toHex() + '\n'))
        << reply.toStdString();
}

TEST_P(HttpServerTest, SlowSenderIsServed)
{
    const RawReply reply = raw("GET /small HTTP/1.1\r\nConnection: close\r\n\r\n", true);
    EXPECT_TRUE(reply.bytes.endsWith("\r\n\r\nhello"));
}

TEST_P(HttpServerTest, ViolationsAreRefusedAndClosed)
{
    const QByteArray longLine(40000, 'a');
    const QByteArray notOneCount = "The Content-Length is not one decimal count.";
    const struct {
        const char* name;
        QByteArray request;
        QByteArray statusLine;
        QByteArray text;
    } cases[] = {
        { "unknown method", "FOO / HTTP/1.1\r\n\r\n", "400 Bad Request", "Malformed request line." },
        { "line without end over the limit", "GET /" + longLine, "400 Bad Request",
            "The request line is longer than 32768 bytes." },
        { "header block over the limit", "GET / HTTP/1.1\r\nA: " + longLine + "\r\n\r\n", "400 Bad Request",
            "The header block is longer than 32768 bytes." },
        { "negative length", "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "400 Bad Request", notOneCount },
        { "length too large", "POST / HTTP/1.1\r\nContent-Length: 209715201\r\n\r\n", "413 Request Entity Too Large",
            "A request body of 209715201 bytes is larger than the 209715200 bytes taken." },
        { "typed body without length", "POST / HTTP/1.1\r\nContent-Type: text/plain\r\n\r\nabc", "411 Length Required",
            "A body with a Content-Type must declare its Content-Length." },
        { "multipart without first delimiter",
            "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=x\r\n\r\n"
            "x\r\n",
            "400 Bad Request", "The multipart body does not begin with its boundary." },
        { "lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
            "400 Bad Request", notOneCount },
        { "GET with a length that is no number", "GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n", "400 Bad Request",
            notOneCount },
        { "chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "400 Bad Request",
            "A body framed by Transfer-Encoding is not taken; send its Content-Length." },
        { "multipart part header over the limit",
            "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=x\r\n\r\n--x\r\nA: " + longLine
                + "\r\n\r\n",
            "413 Request Entity Too Large",
            "A line or part header block of the multipart body is longer than 32768 bytes." },
        { "multipart without its close delimiter within its length",
            "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=x\r\nContent-Length: 5\r\n\r\n"
            "--x\r\n",
            "400 Bad Request", "The multipart body does not close within its Content-Length." },
    };
    for (const auto& c : cases) {
        LogCapture log;
        const RawReply reply = raw(c.request);
        EXPECT_TRUE(reply.closed) << c.name;
        // Bytes the server no longer reads are dropped, not left to reset the connection before
        // its refusal is read.
        EXPECT_EQ(reply.bytes,
            "HTTP/1.1 " + c.statusLine
                + "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                + QByteArray::number(c.text.size()) + "\r\n\r\n" + c.text)
            << c.name;
        // A client's error, at most once a second: a line held back comes when its second ends.
        EXPECT_TRUE(runUntil([&log] { return log.contains(QStringLiteral("HttpRequestStreamReader")); }));
        EXPECT_EQ(log.texts(QtWarningMsg),
            QStringList {
                QStringLiteral("HttpRequestStreamReader error occurred: %1 Answered %2; closing the connection.")
                    .arg(QString::fromUtf8(c.text), QString::fromUtf8(c.statusLine)) })
            << c.name;
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList()) << c.name;
    }
    EXPECT_EQ(m_requestCount, 0);
}

// Whether answered once the request is whole or at its head, while its head is still being read.
TEST_P(HttpServerTest, ResponseThatCannotBeStartedClosesTheConnection)
{
    for (const QByteArray path : { "/sequential", "/sequential-at-head" }) {
        LogCapture log;
        const RawReply reply = raw("GET " + path + " HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
        EXPECT_TRUE(reply.closed) << path.toStdString();
        EXPECT_TRUE(reply.bytes.isEmpty()) << path.toStdString();
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { QStringLiteral("HttpResponseStreamWriter error occured.") })
            << path.toStdString();
    }
}

TEST_P(HttpServerTest, PendingContextGoesWithTheConnection)
{
    QProcess client;
    const QString python = QStandardPaths::findExecutable(
        QStringLiteral("python3"), { QStringLiteral("/usr/bin"), QStringLiteral("/bin") });
    // A request held unanswered; the client gives up after its 20 s only if the server never
    // closes, so the test closes the connection from the client side by ending it.
    client.start(python,
        { QStringLiteral(HTTP_TEST_CLIENT_SCRIPT), QStringLiteral("raw"), QString::number(m_listener->port()),
            GetParam() ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("0"),
            QString::fromLatin1(QByteArray("GET /hold HTTP/1.1\r\n\r\n").toHex()) });
    ASSERT_TRUE(runUntil([this] { return !m_held.isEmpty(); }, kGenerousWaitMs));
    client.kill();
    EXPECT_TRUE(runUntil([this] { return m_held.first().isNull(); }, kGenerousWaitMs));
    client.waitForFinished();
}

TEST_P(HttpServerTest, AnAnswerGivenAtTheHeadLeavesTheBodyUnread)
{
    const auto refused = [](const QByteArray& connection) {
        return responseBytes(
            "HTTP/1.1 403 Forbidden", "Connection: " + connection + "\r\nContent-Length: 7\r\n", "refused");
    };
    const QByteArray hello = responseBytes(
        "HTTP/1.1 200 OK", "Connection: close\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n", "hello");
    const QByteArray keepAlive = "Connection: keep-alive\r\n";
    const struct {
        const char* name;
        QByteArray request;
        QByteArray expected;
    } cases[] = {
        // The answer announces the close that its unread body forces, whatever the client asked for.
        { "a body declared and never sent",
            "POST /refuse HTTP/1.1\r\n" + keepAlive + "Content-Length: 209715200\r\n\r\n", refused("close") },
        // What follows the head cannot be told from the next request: nothing more is read.
        { "a body with a request behind it",
            "POST /refuse HTTP/1.1\r\n" + keepAlive + "Content-Length: 5\r\n\r\nhelloGET /small HTTP/1.1\r\n\r\n",
            refused("close") },
        { "an upload",
            "POST /refuse HTTP/1.1\r\n" + keepAlive
                + "Content-Type: multipart/form-data; boundary=b\r\n\r\n--b\r\n"
                  "Content-Disposition: form-data; name=\"f\"; filename=\"f\"\r\n\r\n"
                + patternBytes(20000),
            refused("close") },
        { "no body: the connection serves on",
            "GET /refuse HTTP/1.1\r\n" + keepAlive + "\r\nGET /small HTTP/1.1\r\nConnection: close\r\n\r\n",
            refused("keep-alive") + hello },
    };
    for (const auto& c : cases) {
        const RawReply reply = raw(c.request);
        EXPECT_TRUE(reply.closed) << c.name;
        EXPECT_EQ(reply.bytes, c.expected) << c.name;
    }
    // Only the request behind the one without a body was read whole.
    EXPECT_EQ(m_requestCount, 1);
}

// The answer comes as the connection goes: when the socket reports the end, and when it is
// deleted, for a client that leaves and behind an answer after which the server closes.
TEST_P(HttpServerTest, AnAnswerReadyAfterItsConnectionHasGoneIsDroppedQuietly)
{
    const struct {
        const char* name;
        QByteArray requests;
        bool isClosedByServer;
        bool isAnsweredAsTheSocketGoes;
    } cases[] = {
        { "client leaves, answer at the end", "GET /hold HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", false, false },
        { "client leaves, answer as the socket goes", "GET /hold HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", false,
            true },
        { "server closes after the first", "GET /hold HTTP/1.1\r\nConnection: close\r\n\r\nGET /hold HTTP/1.1\r\n\r\n",
            true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_held.clear();
        LogCapture log;
        QSslSocket client;
        connectClient(client);
        client.write(c.requests);
        const qsizetype heldCount = c.requests.count("GET ");
        ASSERT_TRUE(runUntil([this, heldCount] { return m_held.size() == heldCount; }, kGenerousWaitMs));
        QObject* serverSocket = m_held.first()->request()->socket();
        QObject answerer;
        const auto answerTheRest = [this, &c] {
            for (qsizetype i = c.isClosedByServer ? 1 : 0; i < m_held.size(); ++i) {
                if (m_held.at(i)) {
                    m_held.at(i)->response()->send(QByteArray("late"));
                }
            }
        };
        if (c.isAnsweredAsTheSocketGoes) {
            QObject::connect(serverSocket, &QObject::destroyed, &answerer, answerTheRest);
        } else {
            QObject::connect(
                qobject_cast<QAbstractSocket*>(serverSocket), &QAbstractSocket::disconnected, &answerer, answerTheRest);
        }
        if (c.isClosedByServer) {
            m_held.first()->response()->send(QByteArray("first"));
        } else {
            client.abort();
        }
        EXPECT_TRUE(runUntil(
            [this] {
                return std::all_of(m_held.cbegin(), m_held.cend(), [](const auto& held) { return held.isNull(); });
            },
            kGenerousWaitMs));
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList());
        if (c.isClosedByServer) {
            QByteArray received;
            EXPECT_TRUE(runUntil([&] {
                received += client.readAll();
                return received.endsWith("first");
            })) << received.toStdString();
        }
    }
}

// A connection ends with its client however the client leaves: after its answer on a kept
// connection, or before the server took the socket over, when no one was there to hear it go. The
// idle limit, whose clock stands still here, plays no part.
TEST_P(HttpServerTest, AConnectionWhoseClientLeftIsFreedAtOnce)
{
    tcp_test::FrozenGreenClock clock;
    QList<QPointer<QTcpSocket>> serverSockets;
    QObject::disconnect(m_listener.get(), &http_server_core_impl::TcpListener::newConnection, m_server.get(),
        &HttpServer::handleIncomingConnection);
    QObject::connect(
        m_listener.get(), &http_server_core_impl::TcpListener::newConnection, [&serverSockets](QTcpSocket* socket) {
            // The listener's own clean-up would delete it: the handler alone must see to that.
            QObject::disconnect(socket, &QTcpSocket::disconnected, nullptr, nullptr);
            serverSockets.append(socket);
        });
    // From the event loop, as a listener hands its sockets over.
    const auto handOver = [this](QTcpSocket* socket) {
        QMetaObject::invokeMethod(
            m_server.get(), [this, socket] { m_server->handleIncomingConnection(socket); }, Qt::QueuedConnection);
    };
    const QByteArray request = "GET /small HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
    for (const bool isTakenAfterTheClientLeft : { false, true }) {
        SCOPED_TRACE(isTakenAfterTheClientLeft ? "taken after the client left" : "client left after its answer");
        serverSockets.clear();
        LogCapture log;
        QSslSocket client;
        connectClient(client);
        ASSERT_TRUE(runUntil([&serverSockets] { return !serverSockets.isEmpty(); }));
        const QPointer<QTcpSocket> serverSocket = serverSockets.first();
        // A client still in its handshake would hold its request, and its close, until it ends.
        ASSERT_TRUE(runUntil([&client, this] { return !GetParam() || client.isEncrypted(); }));
        client.write(request);
        if (isTakenAfterTheClientLeft) {
            client.disconnectFromHost();
            ASSERT_TRUE(runUntil([&serverSocket] {
                return serverSocket.isNull() || serverSocket->state() == QAbstractSocket::UnconnectedState;
            }));
            handOver(serverSocket);
        } else {
            handOver(serverSocket);
            QByteArray received;
            ASSERT_TRUE(runUntil([&] {
                received += client.readAll();
                return received.endsWith("hello");
            }));
            client.disconnectFromHost();
        }
        // Taken over by its handler, which goes with it.
        ASSERT_TRUE(runUntil([&serverSocket] { return serverSocket.isNull() || serverSocket->parent() != nullptr; }));
        const QPointer<QObject> handler = serverSocket ? serverSocket->parent() : nullptr;
        EXPECT_TRUE(runUntil([&] { return serverSocket.isNull() && handler.isNull(); }));
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList());
    }
    // A request whose client had gone before it was read is not handed out.
    EXPECT_EQ(m_requestCount, 1);
}

// An answer may tell of a change not yet on disk: sent while a transaction is open, it is handed
// to the commit gate and leaves after the commit; after a failed commit the connection closes
// without it, so that the client asks again.
TEST_P(HttpServerTest, AnAnswerSentDuringATransactionLeavesOnlyAfterItsCommit)
{
    CommitGate& gate = CommitGate::instance();
    for (const bool isCommitted : { true, false }) {
        SCOPED_TRACE(isCommitted ? "committed" : "failed");
        m_held.clear();
        QSslSocket client;
        connectClient(client);
        client.write("GET /hold HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
        ASSERT_TRUE(runUntil([this] { return !m_held.isEmpty(); }, kGenerousWaitMs));
        gate.transactionOpened();
        m_held.first()->response()->send(QByteArray("held"));
        EXPECT_EQ(gate.heldCount(), 1);
        QByteArray received;
        if (isCommitted) {
            gate.transactionCommitted();
            EXPECT_TRUE(runUntil([&] {
                received += client.readAll();
                return received.endsWith("held");
            }));
        } else {
            gate.transactionFailed();
            EXPECT_TRUE(runUntil([&] {
                received += client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState;
            }));
            EXPECT_EQ(received, QByteArray());
        }
        EXPECT_EQ(gate.heldCount(), 0);
    }
}

// A request head must come whole within the limit from its first byte, however steadily it
// trickles; a body may pause for no longer than the limit, and one collected in memory must come
// whole within its time from its head, a longer one having longer. Each is then answered 408, its
// connection closed and the request never handed out whole.
TEST_P(HttpServerTest, ARequestThatComesTooSlowlyIsAnswered408AndClosed)
{
    tcp_test::FrozenGreenClock clock;
    constexpr qint64 kLimit = HttpServer::kRequestTimeoutMs;
    const QByteArray upload = "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n\r\n"
                              "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f\"\r\n\r\n";
    const auto heldBody = [](qint64 length) {
        return "POST /upload HTTP/1.1\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\nx";
    };
    const auto wholeBodyLine = [](qint64 length) {
        return QStringLiteral("A request body of %1 bytes did not come whole within %2 s of its head")
            .arg(length)
            .arg(HttpServer::wholeBodyTimeoutMs(length) / 1000);
    };
    const struct {
        const char* name;
        QByteArray start;
        // Sent at each third of the request timeout.
        QByteArray trickle;
        qint64 limit;
        QString warning;
    } cases[] = {
        { "head", "GET /small HTTP/1.1\r\nHost: x\r\nX-Slow: ", "a", kLimit,
            QStringLiteral("A request head did not come whole within 30 s of its first byte") },
        { "head of a second request", "GET /small HTTP/1.1\r\n\r\nGET /small HTTP/1.1\r\nX-Slow: ", "a", kLimit,
            QStringLiteral("A request head did not come whole within 30 s of its first byte") },
        { "body", "POST /upload HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789", "", kLimit,
            QStringLiteral("A request body got no byte for 30 s") },
        { "multipart body", upload + patternBytes(200000), "", kLimit,
            QStringLiteral("A request body got no byte for 30 s") },
        { "body held in memory", heldBody(1000), "x", HttpServer::wholeBodyTimeoutMs(1000), wholeBodyLine(1000) },
        { "longer body held in memory", heldBody(81920), "x", HttpServer::wholeBodyTimeoutMs(81920),
            wholeBodyLine(81920) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        m_requestCount = 0;
        QSslSocket client;
        ASSERT_NO_FATAL_FAILURE(connectAndWait(client));
        ASSERT_NO_FATAL_FAILURE(deliver(client, c.start));
        const int earlierAnswers = c.start.count("GET /small HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(runUntil([&] { return m_requestCount == earlierAnswers; }));
        const qint64 step = c.trickle.isEmpty() ? c.limit : kLimit / 3;
        qint64 elapsed = 0;
        while (elapsed + step < c.limit) {
            tcp_test::FrozenGreenClock::advance(step);
            elapsed += step;
            ASSERT_TRUE(tcp_test::waitForGreenTick());
            ASSERT_EQ(client.state(), QAbstractSocket::ConnectedState) << elapsed;
            ASSERT_NO_FATAL_FAILURE(deliver(client, c.trickle));
        }
        // A head's time counts from its first byte, a body's silence from its last.
        tcp_test::FrozenGreenClock::advance(c.limit - elapsed - 100);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        ASSERT_EQ(client.state(), QAbstractSocket::ConnectedState);
        tcp_test::FrozenGreenClock::advance(200);
        QByteArray received;
        EXPECT_TRUE(runUntil([&] {
            received += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        }));
        received += client.readAll();
        EXPECT_TRUE(received.endsWith("HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"))
            << received.toStdString();
        EXPECT_EQ(m_requestCount, earlierAnswers);
        // At most once a second: a line held back comes when its second ends.
        EXPECT_TRUE(runUntil([&] { return log.contains(c.warning); })) << c.warning.toStdString();
    }
}

// Time between the bytes of a body is what counts, not its whole length: an upload that keeps
// coming, slowly, is read to its end, past the limit and past the idle time of a kept connection.
TEST_P(HttpServerTest, ABodyThatKeepsComingIsReadToItsEnd)
{
    tcp_test::FrozenGreenClock clock;
    QSslSocket client;
    ASSERT_NO_FATAL_FAILURE(connectAndWait(client));
    ASSERT_NO_FATAL_FAILURE(deliver(client,
        "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n\r\n"
        "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f\"\r\n\r\n"));
    const QByteArray data = patternBytes(10 * 1000);
    for (qsizetype sent = 0; sent < data.size(); sent += 1000) {
        tcp_test::FrozenGreenClock::advance(HttpServer::kRequestTimeoutMs - 1000);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        ASSERT_EQ(client.state(), QAbstractSocket::ConnectedState) << sent;
        ASSERT_NO_FATAL_FAILURE(deliver(client, data.mid(sent, 1000)));
    }
    client.write("\r\n--b--\r\n");
    QByteArray received;
    EXPECT_TRUE(runUntil([&] {
        received += client.readAll();
        return received.endsWith(QByteArray::number(data.size()) + ' '
            + QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex() + '\n');
    })) << received.toStdString();
}

// A client that takes bytes of its answer, however slowly, is served; one that takes none for the
// limit is dropped with what waited for it, its file included.
TEST_P(HttpServerTest, AClientThatTakesNothingOfItsAnswerIsDropped)
{
    tcp_test::FrozenGreenClock clock;
    writeFile(QStringLiteral("huge"), patternBytes(40 * 1048576));
    QSslSocket client;
    ASSERT_NO_FATAL_FAILURE(requestWithLittleRoom(client, "/huge"));
    ASSERT_TRUE(runUntil([this] { return !m_servedFile.isNull(); }));
    for (int i = 0; i < 5; ++i) {
        // Whatever the client takes gives it the whole limit again.
        tcp_test::FrozenGreenClock::advance(HttpServer::kOutputStallTimeoutMs - 1000);
        ASSERT_TRUE(runUntil([&client] { return client.bytesAvailable() > 0; }));
        client.read(65536);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        ASSERT_EQ(client.state(), QAbstractSocket::ConnectedState) << i;
    }
    const QPointer<QTcpSocket> serverSocket = m_serverSockets.last();
    EXPECT_TRUE(tcp_test::FrozenGreenClock::advanceUntil(
        HttpServer::kOutputStallTimeoutMs, [&] { return m_servedFile.isNull() && serverSocket.isNull(); }));
}

// Answers ready behind one that is not are held in memory whole: past the bound the connection
// goes, short of it every answer leaves in its turn.
TEST_P(HttpServerTest, AnswersQueuedBehindAnUnansweredOneAreBounded)
{
    for (const int queued : { 3, 5 }) {
        SCOPED_TRACE(queued);
        m_held.clear();
        m_requestCount = 0;
        LogCapture log;
        QSslSocket client;
        connectClient(client);
        client.write("GET /hold HTTP/1.1\r\n\r\n" + QByteArray("GET /4mib HTTP/1.1\r\n\r\n").repeated(queued));
        ASSERT_TRUE(runUntil([&] { return m_held.size() == 1 && m_requestCount == 1 + queued; }, kGenerousWaitMs));
        const bool isBeyondTheBound = qint64(queued) * 4 * 1048576 > HttpServer::kMaxQueuedAnswerBytes;
        if (isBeyondTheBound) {
            EXPECT_TRUE(runUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
            EXPECT_TRUE(m_held.first().isNull());
            continue;
        }
        m_held.first()->response()->send(QByteArray("first"));
        const QByteArray expected
            = responseBytes("HTTP/1.1 200 OK", "Connection: keep-alive\r\nContent-Length: 5\r\n", "first")
            + responseBytes("HTTP/1.1 200 OK", "Connection: keep-alive\r\nContent-Length: 4194304\r\n",
                QByteArray(4 * 1048576, 'm'))
                  .repeated(queued);
        QByteArray received;
        EXPECT_TRUE(runUntil(
            [&] {
                received += client.readAll();
                return received.size() >= expected.size();
            },
            60000));
        EXPECT_TRUE(received == expected) << received.size();
        EXPECT_TRUE(log.texts(QtWarningMsg).isEmpty());
    }
}

// A client may pipeline past the last request its connection takes and read its answers only
// later: every answer the server sent reaches it, the last announcing the end, and the connection
// ends with the server's end of output rather than with a reset that would drop the answers still
// in the kernel, however much of the client's input is left unread.
TEST_P(HttpServerTest, AClientPipeliningPastTheLastRequestGetsEveryAnswerAndACleanEnd)
{
    constexpr int kAnswered = 3;
    m_server->setKeepAliveLimits(HttpServer::kDefaultKeepAliveIdleMs, kAnswered);
    // Padded so that the input left unread outgrows what the socket buffers in memory.
    const QByteArray request = "GET /40000bytes HTTP/1.1\r\nX-Pad: " + QByteArray(20000, 'p') + "\r\n\r\n";
    QProcess client;
    startTestClient(client, QStringLiteral("pipeline"),
        { QStringLiteral("4096"), QStringLiteral("150"), QString::fromLatin1(request.toHex()) });
    // The client reads nothing until the server has said all it will.
    ASSERT_TRUE(runUntil([&] { return m_requestCount >= kAnswered && hasLastConnectionEndedOutput(); }, 60000));
    client.write("go\n");
    ASSERT_TRUE(runUntil([&client] { return client.state() == QProcess::NotRunning; }, 60000));
    const QList<QByteArray> lines = client.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 2);
    const QByteArray received = QByteArray::fromHex(lines.at(0));
    const auto answer = [](const QByteArray& connection) {
        return responseBytes(
            "HTTP/1.1 200 OK", "Connection: " + connection + "\r\nContent-Length: 40000\r\n", patternBytes(40000));
    };
    EXPECT_EQ(lines.at(1), QByteArray("closed"));
    EXPECT_TRUE(received == answer("keep-alive").repeated(kAnswered - 1) + answer("close"))
        << received.size() << ' ' << received.count("HTTP/1.1 200 OK") << ' ' << received.count("Connection: close")
        << ' ' << received.indexOf("Connection: close");
}

// Taken is what the client acknowledged: an answer the kernel took whole from the server still
// waits for a client that reads none of it, and that client is dropped once the stall time has
// passed, though the connection could stay idle far longer, with what the kernel held for it.
TEST_P(HttpServerTest, AClientThatAcknowledgesNothingIsDroppedThoughItsAnswerWasWrittenWhole)
{
    tcp_test::FrozenGreenClock clock;
    m_server->setKeepAliveLimits(10 * HttpServer::kOutputStallTimeoutMs, 100);
    LogCapture log;
    QProcess client;
    startTestClient(client, QStringLiteral("pipeline"),
        { QStringLiteral("4096"), QStringLiteral("1"),
            QString::fromLatin1(QByteArray("GET /40000bytes HTTP/1.1\r\n\r\n").toHex()) });
    // Whole in the kernel, little of it in the client's small window.
    ASSERT_TRUE(runUntil([this] {
        const QPointer<QTcpSocket> socket = m_serverSockets.isEmpty() ? nullptr : m_serverSockets.last();
        return m_requestCount == 1 && socket && socket->bytesToWrite() == 0
            && socket_delivery::unacknowledgedBytes(socketDescriptorOf(socket)) > 20000;
    }));
    const QPointer<QTcpSocket> serverSocket = m_serverSockets.last();
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    // Steps no longer than the server's looks at what was acknowledged, as time would pass: short of
    // the stall time the client is kept, whatever the kernel holds for it...
    constexpr qint64 kStep = 5000;
    qint64 fakeMsec = 0;
    while (fakeMsec + kStep < HttpServer::kOutputStallTimeoutMs) {
        tcp_test::FrozenGreenClock::advance(kStep);
        fakeMsec += kStep;
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        ASSERT_TRUE(serverSocket) << "dropped at " << fakeMsec << " ms of the frozen clock";
    }
    // ...and dropped at one of the server's next looks once it has passed.
    for (int look = 0; serverSocket && look < 3; ++look) {
        tcp_test::FrozenGreenClock::advance(kStep);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        ASSERT_TRUE(tcp_test::waitForGreenTick());
    }
    EXPECT_TRUE(runUntil([&serverSocket] { return !serverSocket; }));
    EXPECT_TRUE(runUntil([&log] { return log.contains(QStringLiteral("The client has taken none of its")); }));
    // Reset, so that the kernel drops at once what it held: the answer never comes whole.
    client.write("go\n");
    ASSERT_TRUE(runUntil([&client] { return client.state() == QProcess::NotRunning; }, 60000));
    const QList<QByteArray> lines = client.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_LT(QByteArray::fromHex(lines.at(0)).size(), 40000);
    EXPECT_NE(lines.at(1), QByteArray("closed"));
}

// A connection the server ends reads off and drops what its client still sends, up to a bound:
// past it, nothing more is read for a client that keeps sending.
TEST_P(HttpServerTest, WhatAClosingConnectionDropsIsBounded)
{
    // The end never comes by the clock.
    tcp_test::FrozenGreenClock clock;
    const qint64 bound = http_server_core_impl::ServerSocketHandler::kMaxDiscardedBytes;
    // A refusal, then twice the bound.
    const QByteArray piece = "FOO / HTTP/1.1\r\n\r\n" + QByteArray(32768 - 18, 'j');
    QProcess client;
    startTestClient(client, QStringLiteral("pipeline"),
        { QStringLiteral("65536"), QString::number(2 * bound / piece.size()), QString::fromLatin1(piece.toHex()) });
    ASSERT_TRUE(runUntil([this] { return !m_serverSockets.isEmpty(); }));
    const QPointer<QTcpSocket> serverSocket = m_serverSockets.last();
    // What the socket holds of the input once none is dropped any more.
    const qint64 kept = http_server_core_impl::ServerSocketHandler::kDiscardBufferSize;
    EXPECT_TRUE(runUntil([&] { return serverSocket.isNull() || serverSocket->bytesAvailable() >= kept; }, 120000));
    EXPECT_FALSE(serverSocket.isNull());
    client.write("go\n");
    ASSERT_TRUE(runUntil([&client] { return client.state() == QProcess::NotRunning; }, 60000));
    const QList<QByteArray> lines = client.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(QByteArray::fromHex(lines.at(0)).startsWith("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n"));
    EXPECT_EQ(m_requestCount, 0);
}

// Malformed requests are a client's doing, logged as a warning at most once a second: the line
// that is written counts those held back.
TEST_P(HttpServerTest, MalformedRequestsAreLoggedAtMostOnceASecond)
{
    constexpr int kClients = 40;
    LogCapture log;
    std::vector<std::unique_ptr<QSslSocket>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<QSslSocket>());
        connectClient(*clients.back());
        // An obs-fold header line, or a request line that is no request line.
        clients.back()->write(i % 2 == 0 ? "GET / HTTP/1.1\r\nX-A: b\r\n folded\r\n\r\n" : "GET /\r\n\r\n");
    }
    const auto told = [&log] {
        int count = 0;
        const QRegularExpression held(QStringLiteral("\\((\\d+) more since the last such line\\)$"));
        for (const QString& text : log.texts(QtWarningMsg)) {
            if (text.startsWith(QLatin1String("HttpRequestStreamReader error occurred:"))) {
                const QRegularExpressionMatch match = held.match(text);
                count += 1 + (match.hasMatch() ? match.captured(1).toInt() : 0);
            }
        }
        return count;
    };
    // A line an earlier test's client provoked may be told in this test's first second too.
    EXPECT_TRUE(runUntil([&] { return told() >= kClients; }, 60000)) << told();
    EXPECT_LT(log.texts(QtWarningMsg).size(), kClients);
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList());
    EXPECT_EQ(m_requestCount, 0);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpServerTest, testing::Bool(),
    [](const testing::TestParamInfo<bool>& param) { return param.param ? "Tls" : "Plain"; });
