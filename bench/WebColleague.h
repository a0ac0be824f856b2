#pragma once

// A web user on a thread of its own for the benchmarks that drive the real executable: room lists
// asked for over a blocking keep-alive connection, and a colleague who asks for hers again and
// again while the server is busy with others, recording how long each answer took.
#include "EventsChannelCrowd.h"
#include "NativeCrowdSupport.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSslSocket>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>

namespace web_colleague {

// One whole HTTP answer's body read from a blocking socket; nothing on time-out or close.
inline std::optional<QByteArray> readAnswer(QSslSocket* socket, int timeoutMs)
{
    QByteArray input;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const qsizetype end = input.indexOf("\r\n\r\n");
        const qsizetype at = input.indexOf("\r\nContent-Length: ");
        if (end >= 0 && at >= 0 && at < end) {
            const qsizetype total = end + 4 + input.mid(at + 18, input.indexOf("\r\n", at + 18) - at - 18).toLongLong();
            if (input.size() >= total) {
                return input.mid(end + 4, total - end - 4);
            }
        }
        if (!socket->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            return std::nullopt;
        }
        input += socket->readAll();
    }
    return std::nullopt;
}

inline QByteArray roomListRequest(const QByteArray& session)
{
    return events_crowd::httpRequest("GET", "/api/v1/rooms", "Cookie: PelgarUserSessionId=" + session + "\r\n");
}

// Opens the connection when there is none (or the last one has gone) and waits for its handshake;
// false when it does not come.
inline bool connectOnce(std::unique_ptr<QSslSocket>* socket, quint16 port)
{
    if (*socket && (*socket)->state() == QAbstractSocket::ConnectedState) {
        return true;
    }
    *socket = std::make_unique<QSslSocket>();
    (*socket)->setPeerVerifyMode(QSslSocket::VerifyNone);
    (*socket)->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    return (*socket)->waitForEncrypted(60000);
}

// The body of the answer, on a new connection when the last one has gone (the server ends one
// left idle, or as it answers); nothing when no answer comes, on a new connection either.
inline std::optional<QByteArray> ask(
    std::unique_ptr<QSslSocket>* socket, quint16 port, const QByteArray& request, int timeoutMs = 300000)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connectOnce(socket, port)) {
            return std::nullopt;
        }
        (*socket)->write(request);
        if (std::optional<QByteArray> body = readAnswer(socket->get(), timeoutMs)) {
            return body;
        }
        socket->reset();
    }
    return std::nullopt;
}

// A web colleague on a thread of its own: logs in, then asks for its room list again and again,
// a pause after each answer, over a keep-alive connection (opened again when the server closes
// it); the longest wait since the last reading.
class WebColleague : public native_crowd::ColleagueThread {
public:
    WebColleague(quint16 port, const QString& userName, int pauseMs)
    {
        start([=, this] { run(port, userName, pauseMs); });
    }
    ~WebColleague() { stop(); }

private:
    void run(quint16 port, const QString& userName, int pauseMs)
    {
        std::unique_ptr<QSslSocket> socket;
        const std::optional<QByteArray> login = ask(&socket, port,
            events_crowd::httpRequest("POST", "/api/v1/login", "Content-Type: application/json\r\n",
                R"({"userName": ")" + userName.toUtf8() + R"(", "password": "Secret-1"})"));
        static const QRegularExpression sessionId(QStringLiteral("\"userSessionId\"\\s*:\\s*\"([0-9a-fA-F]+)\""));
        const QRegularExpressionMatch match = sessionId.match(login ? QString::fromUtf8(*login) : QString());
        if (!match.hasMatch()) {
            m_hasFailed = true;
            return;
        }
        m_isIn = true;
        const QByteArray request = roomListRequest(match.captured(1).toLatin1());
        while (!isStopping()) {
            QElapsedTimer wait;
            wait.start();
            if (!ask(&socket, port, request)) {
                m_hasFailed = true;
                return;
            }
            recordWait(wait.nsecsElapsed());
            QThread::msleep(ulong(pauseMs));
        }
    }
};

} // namespace web_colleague
