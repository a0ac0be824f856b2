#pragma once

// Web sessions and their events channels on the real executable, for the benchmarks that drive it
// from outside: web logins over one keep-alive connection, and channels that read everything as it
// comes (the WebSocket library answers the server's pings by itself).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslSocket>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <vector>

namespace events_crowd {

inline QByteArray httpRequest(
    const QByteArray& method, const QByteArray& path, const QByteArray& headers, const QByteArray& body = QByteArray())
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" + headers
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Sends the requests one after another over a keep-alive connection, each once the answer before
// it is whole, on this thread's event loop (a connection the server ends between two answers is
// opened again); the answers' bodies, fewer when an answer does not come or the time runs out, or
// when keepGoing refuses a body (which is kept).
inline QList<QByteArray> keepAliveCalls(quint16 port, int count, const std::function<QByteArray(int index)>& request,
    const std::function<bool(const QByteArray& body)>& keepGoing = {}, int timeoutMs = 300000)
{
    std::unique_ptr<QSslSocket> socket;
    QList<QByteArray> bodies;
    QByteArray input;
    const QDeadlineTimer deadline(timeoutMs);
    bool isWaiting = false;
    bool isRetry = false;
    while (bodies.size() < count && !deadline.hasExpired()) {
        if (!socket || socket->state() == QAbstractSocket::UnconnectedState) {
            // Ended as the request went: sent once more, on a connection of its own.
            if (isWaiting && isRetry) {
                break;
            }
            isRetry = isWaiting;
            isWaiting = false;
            socket = std::make_unique<QSslSocket>();
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            input.clear();
        }
        if (socket->isEncrypted() && !isWaiting) {
            socket->write(request(int(bodies.size())));
            isWaiting = true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        input += socket->readAll();
        const qsizetype end = input.indexOf("\r\n\r\n");
        const qsizetype at = input.indexOf("\r\nContent-Length: ");
        if (end < 0 || at < 0 || at > end) {
            continue;
        }
        const qsizetype total = end + 4 + input.mid(at + 18, input.indexOf("\r\n", at + 18) - at - 18).toLongLong();
        if (input.size() < total) {
            continue;
        }
        bodies.append(input.mid(end + 4, total - end - 4));
        // The server's last answer on the connection says so.
        if (input.left(end).toLower().contains("\r\nconnection: close")) {
            socket.reset();
        }
        input.remove(0, total);
        isWaiting = false;
        isRetry = false;
        if (keepGoing && !keepGoing(bodies.last())) {
            break;
        }
    }
    return bodies;
}

// Logs each user in through the web API over one keep-alive connection; the session ids in hex,
// fewer on failure.
inline QList<QByteArray> webLogins(quint16 port, const QStringList& userNames)
{
    static const QRegularExpression sessionId(QStringLiteral("\"userSessionId\"\\s*:\\s*\"([0-9a-fA-F]+)\""));
    QList<QByteArray> sessions;
    keepAliveCalls(
        port, int(userNames.size()),
        [&userNames](int index) {
            return httpRequest("POST", "/api/v1/login", "Content-Type: application/json\r\n",
                R"({"userName": ")" + userNames.at(index).toUtf8() + R"(", "password": "Secret-1"})");
        },
        [&sessions](const QByteArray& body) {
            const QRegularExpressionMatch match = sessionId.match(QString::fromUtf8(body));
            if (match.hasMatch()) {
                sessions.append(match.captured(1).toLatin1());
            }
            return match.hasMatch();
        });
    return sessions;
}

// The events channel of the session, opening; the server's self-signed certificate is taken.
inline std::unique_ptr<QWebSocket> openEventsChannel(quint16 port, const QByteArray& session)
{
    QNetworkRequest request(QUrl(QStringLiteral("wss://127.0.0.1:%1/api/v1/events").arg(port)));
    request.setRawHeader("Cookie", "PelgarUserSessionId=" + session);
    auto socket = std::make_unique<QWebSocket>();
    QObject::connect(socket.get(), &QWebSocket::sslErrors, socket.get(),
        [raw = socket.get()](const QList<QSslError>&) { raw->ignoreSslErrors(); });
    socket->open(request);
    return socket;
}

// Channels of the sessions that read every frame as it comes, on this thread's event loop: how
// many opened and closed since, and what they heard, when last.
class ReadingChannels {
public:
    ReadingChannels(quint16 port, const QList<QByteArray>& sessions)
    {
        m_clock.start();
        for (const QByteArray& session : sessions) {
            std::unique_ptr<QWebSocket> socket = openEventsChannel(port, session);
            QObject::connect(socket.get(), &QWebSocket::connected, [this] { ++m_opened; });
            QObject::connect(socket.get(), &QWebSocket::disconnected, [this] { ++m_closed; });
            QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
                ++m_frames;
                m_bytes += text.size();
                m_lastFrameMs = m_clock.elapsed();
            });
            m_sockets.push_back(std::move(socket));
            // The channels opened before read what comes meanwhile.
            QCoreApplication::processEvents();
        }
    }

    int opened() const { return m_opened; }
    int closed() const { return m_closed; }
    qint64 frames() const { return m_frames; }
    // Of the frames' texts, in characters.
    qint64 bytes() const { return m_bytes; }
    // On the clock that started with the channels; -1 before the first frame.
    qint64 lastFrameMs() const { return m_lastFrameMs; }
    qint64 nowMs() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    std::vector<std::unique_ptr<QWebSocket>> m_sockets;
    int m_opened = 0;
    int m_closed = 0;
    qint64 m_frames = 0;
    qint64 m_bytes = 0;
    qint64 m_lastFrameMs = -1;
};

} // namespace events_crowd
