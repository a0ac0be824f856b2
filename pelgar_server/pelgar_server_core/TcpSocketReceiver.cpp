#include "TcpSocketReceiver.h"

#include "GreenTimer.h"
#include "GreenTimerContext.h"
#include "HttpRequestSniffer.h"
#include "LogRateLimiter.h"
#include "PelgarServer.h"
#include "TcpSocketGuider.h"
#include "TlsSocket.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>

TcpSocketReceiver::TcpSocketReceiver(QTcpSocket* socket, PelgarServer* server)
    : TcpSocketReceiver(
        socket, server, [server = QPointer<PelgarServer>(server)](QTcpSocket* handed, bool isHttp, qint64) {
            TcpSocketGuider::handOverToServer(server, handed, isHttp);
        })
{
}

TcpSocketReceiver::TcpSocketReceiver(QTcpSocket* socket, QObject* owner, TcpSocketGuider::HandOver handOver)
    : QObject(nullptr)
    , m_socket(socket)
    , m_handOver(std::move(handOver))
    , m_connectedAtMsec(GreenTimerContext::now())
    , m_deadlineTimer(new GreenTimer(this))
    , m_pollTimer(new GreenTimer(this))
{
    m_socket->setReadBufferSize(kReadBufferBytes);
    m_deadlineTimer->setInterval(kDeadlineMs);
    m_deadlineTimer->setSingleShot(true);
    connect(m_deadlineTimer, &GreenTimer::timeout, this, &TcpSocketReceiver::onDeadline);
    m_deadlineTimer->start();
    connect(m_socket, &QIODevice::readyRead, this, &TcpSocketReceiver::onReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &GreenTimer::timeout, this, &TcpSocketReceiver::onReadyRead);
    m_pollTimer->start();
    // A socket still waiting when the server goes is closed with it, not left behind.
    connect(owner, &QObject::destroyed, this, [this] { delete this; });
}

TcpSocketReceiver::~TcpSocketReceiver()
{
    delete m_socket;
}

void TcpSocketReceiver::onReadyRead()
{
    if (m_socket == nullptr) {
        return;
    }
    const QByteArray firstBytes = peekSocketInput(m_socket, kHttpSniffLength);
    const FirstBytesVerdict verdict = judgeFirstBytes(firstBytes);
    if (verdict == FirstBytesVerdict::Undecided) {
        return;
    }
    auto* guider = new TcpSocketGuider(m_socket, verdict == FirstBytesVerdict::Http, m_connectedAtMsec, m_handOver);
    connect(this, &QObject::destroyed, guider, &TcpSocketGuider::onReceiverDestroyed);
    m_socket = nullptr;
    m_pollTimer->stop();
    m_deadlineTimer->stop();
    deleteLater();
}

void TcpSocketReceiver::onDeadline()
{
    if (m_socket != nullptr && m_deadlineDelayMs < kMaxDeadlineDelayMs && hasUnreadSocketInput(m_socket)) {
        m_deadlineDelayMs += kPollIntervalMs;
        m_deadlineTimer->start(kPollIntervalMs);
        return;
    }
    // A connection that never carried a byte of the client's is no fault: a browser opens spare
    // ones ahead of need (TLS handshake done, or not begun) and may never use them.
    if (m_socket == nullptr || !hasPeerSentAnything(m_socket)) {
        deleteLater();
        return;
    }
    // Any client can provoke it, on any connection of any thread: one limiter for them all.
    static LogRateLimiter log;
    const bool isEncrypted = [this] {
        const auto* tls = qobject_cast<const TlsSocket*>(m_socket);
        return tls == nullptr || tls->isEncrypted();
    }();
    log.passLine(QtWarningMsg, [isEncrypted](QDebug& line) {
        line.noquote() << (isEncrypted ? QStringLiteral("A client sent no request")
                                       : QStringLiteral("A client did not complete its TLS handshake"))
                       << "within" << kDeadlineMs / 1000 << "s of connecting; closing the connection.";
    });
    deleteLater();
}
