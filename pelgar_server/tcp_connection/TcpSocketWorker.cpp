#include "TcpSocketWorker.h"

#include "DataFrame.h"
#include "GreenTimer.h"
#include "HandshakeRequest.h"
#include "NetworkMessage.h"
#include "OutgoingNetworkMessage.h"
#include "SingleShotGreenTimer.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QHash>
#include <QScopedValueRollback>
#include <QSet>
#include <QSslSocket>
#include <QtEndian>

#include <algorithm>
#include <atomic>

namespace tcp_connection_impl {

namespace {

// The initialized workers of this thread by serial number; each thread touches only its own.
// A batch of sends names workers by serial, never by address, so a send meant for a worker
// that is gone cannot reach another one made at the same address.
thread_local QHash<quint64, TcpSocketWorker*> t_tcpSocketWorkersOfThread;

std::atomic<quint64> g_nextTcpSocketWorkerSerial { 1 };

} // namespace

using client_server_protocol::HandshakeRequest;
using client_server_protocol::NetworkMessage;
using client_server_protocol::NetworkMessageType;

TcpSocketWorker::TcpSocketWorker(QIODevice* socket)
    : m_socket(socket)
    , m_abstractSocket(qobject_cast<QAbstractSocket*>(socket))
    , m_sslSocket(qobject_cast<QSslSocket*>(socket))
    , m_serial(g_nextTcpSocketWorkerSerial.fetch_add(1, std::memory_order_relaxed))
{
    m_socket->setParent(this);
}

TcpSocketWorker::~TcpSocketWorker()
{
    t_tcpSocketWorkersOfThread.remove(m_serial);
    // Explicitly, so that no signal of the dying socket reaches a half-destroyed worker.
    m_socket->disconnect(this);
    delete m_socket;
}

void TcpSocketWorker::deleteWorkersOfCurrentThread()
{
    const QList<TcpSocketWorker*> workers = t_tcpSocketWorkersOfThread.values();
    qDeleteAll(workers);
}

void TcpSocketWorker::sendToWorkersOfCurrentThread(
    const QList<quint64>& serials, const SharedOutgoingNetworkMessage& message)
{
    for (const quint64 serial : serials) {
        // A worker deleted after the batch was made is simply not there.
        if (TcpSocketWorker* worker = t_tcpSocketWorkersOfThread.value(serial)) {
            worker->send(message);
        }
    }
}

void TcpSocketWorker::initialize()
{
    t_tcpSocketWorkersOfThread.insert(m_serial, this);
    if (m_abstractSocket != nullptr) {
        m_abstractSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The socket takes from the kernel no more than this ahead of the worker, whatever
        // the peer streams.
        m_abstractSocket->setReadBufferSize(kSocketReadBufferBytes);
    }

    m_pingTimer = new GreenTimer(this);
    connect(m_pingTimer, &GreenTimer::timeout, this, &TcpSocketWorker::onPingTimeout);
    m_pingTimer->setInterval(kPingTimeoutMsec);
    m_pingTimer->setSingleShot(true);
    m_pingTimer->start();

    connect(m_socket, &QIODevice::readyRead, this, &TcpSocketWorker::onSocketReadyRead);
    // Fed as it drains: under TLS the plain bytes leave the socket when they are encrypted,
    // the encrypted ones when they reach the wire.
    connect(m_socket, &QIODevice::bytesWritten, this, &TcpSocketWorker::flushOutBuffer);
    if (m_sslSocket != nullptr) {
        connect(m_sslSocket, &QSslSocket::encryptedBytesWritten, this, &TcpSocketWorker::flushOutBuffer);
    }
    if (m_abstractSocket != nullptr) {
        connect(m_abstractSocket, &QAbstractSocket::disconnected, this, &TcpSocketWorker::onSocketDisconnectedFromHost);
    }

    // Bytes that the socket took in before it came here raise no readyRead of their own.
    singleShotGreenTimer(0, this, &TcpSocketWorker::onInitialRead);
}

void TcpSocketWorker::onInitialRead()
{
    onSocketReadyRead();
    // A peer that left before the move was seen leaving on the old thread; nobody else
    // will report it.
    if (m_abstractSocket != nullptr && m_abstractSocket->state() == QAbstractSocket::UnconnectedState) {
        onSocketDisconnectedFromHost();
    }
}

void TcpSocketWorker::onSocketReadyRead()
{
    m_pingTimer->start();
    m_inBuffer.append(m_socket->readAll());
    for (;;) {
        const qsizetype sizeBefore = m_inBuffer.size();
        const DataFrame frame = DataFrame::readFrom(&m_inBuffer, kMaxFrameDataLength);
        if (!frame.isNull()) {
            onFrame(frame.data());
            continue;
        }
        // A null frame after the reader dropped bytes (a bad checksum, say) may still have
        // complete frames behind it, which must not wait for the peer's next bytes.
        if (m_inBuffer.isEmpty() || m_inBuffer.size() == sizeBefore) {
            break;
        }
    }
    reserveForDeclaredFrame();
}

void TcpSocketWorker::reserveForDeclaredFrame()
{
    // An idle connection keeps no capacity of an earlier large frame.
    if (m_inBuffer.isEmpty()) {
        m_inBuffer.clear();
        return;
    }
    // A frame that arrives in pieces gets its whole size at once instead of growing by
    // doubling, which would hold up to twice the frame in the end.
    if (m_inBuffer.size() >= DataFrame::kHeaderSize && m_inBuffer.startsWith(DataFrame::signature())) {
        const qint32 dataLength = qFromLittleEndian<qint32>(m_inBuffer.constData() + 8);
        if (dataLength > 0 && dataLength <= kMaxFrameDataLength) {
            m_inBuffer.reserve(DataFrame::kHeaderSize + dataLength);
        }
    }
}

void TcpSocketWorker::onFrame(const QByteArray& payload)
{
    NetworkMessage* message = NetworkMessage::createFromByteArray(payload);
    if (message == nullptr) {
        qCritical() << "Cannot create NetworkMessage from DataFrame.";
        return;
    }
    // Before the request goes on, so that the answer to it is encoded under the new choice.
    if (message->type() == NetworkMessageType::HandshakeRequest) {
        const auto* handshake = static_cast<const HandshakeRequest*>(message);
        m_isCompressionAllowed = handshake->networkMessageTypesSupportedByClient().contains(
            qint16(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark));
    }
    emit networkMessageCreated(SharedNetworkMessage(message));
}

void TcpSocketWorker::send(const SharedOutgoingNetworkMessage& message)
{
    const QByteArray& frame = message->frame(m_isCompressionAllowed);
    if (m_outBuffer.size() + socketPendingBytes() + frame.size() > kOutputLimit) {
        qCritical() << "Unable to send networkMessage to client because m_outBuffer is full.";
        return;
    }
    m_outBuffer.append(frame);
    flushOutBuffer();
}

qint64 TcpSocketWorker::socketPendingBytes() const
{
    qint64 pending = m_socket->bytesToWrite();
    if (m_sslSocket != nullptr) {
        pending += m_sslSocket->encryptedBytesToWrite();
    }
    return pending;
}

void TcpSocketWorker::flushOutBuffer()
{
    if (m_isFlushing) {
        return;
    }
    const QScopedValueRollback<bool> flushing(m_isFlushing, true);
    // Each pass hands the socket what it has room for and pushes it towards the wire, which
    // may make room for the next pass.
    while (!m_outBuffer.isEmpty()) {
        const qint64 room = kSocketFeedBytes - socketPendingBytes();
        if (room <= 0) {
            break;
        }
        const qint64 written = m_socket->write(m_outBuffer.constData(), std::min<qint64>(room, m_outBuffer.size()));
        if (written < 0) {
            qCritical() << "QTcpSocket write error.";
            return;
        }
        m_outBuffer.remove(0, written);
        if (m_abstractSocket != nullptr) {
            m_abstractSocket->flush();
        }
        if (written == 0) {
            break;
        }
    }
    if (m_outBuffer.isEmpty()) {
        // Nothing kept of a backlog once it has gone.
        m_outBuffer.clear();
    } else {
        qDebug() << "Not all data has been sent to the client. Another flushOutBuffer call will be made.";
        scheduleFlushRetry();
    }
}

void TcpSocketWorker::scheduleFlushRetry()
{
    // Made on first need: most clients read what they are sent.
    if (m_flushRetryTimer == nullptr) {
        m_flushRetryTimer = new GreenTimer(this);
        connect(m_flushRetryTimer, &GreenTimer::timeout, this, &TcpSocketWorker::flushOutBuffer);
        m_flushRetryTimer->setInterval(kFlushRetryMsec);
        m_flushRetryTimer->setSingleShot(true);
    }
    if (!m_flushRetryTimer->isActive()) {
        m_flushRetryTimer->start();
    }
}

void TcpSocketWorker::onPingTimeout()
{
    qDebug() << "Ping timeout.";
    if (m_abstractSocket != nullptr) {
        m_abstractSocket->abort();
    }
    m_inBuffer.clear();
    m_outBuffer.clear();
}

void TcpSocketWorker::onSocketDisconnectedFromHost()
{
    if (m_hasReportedDisconnect) {
        return;
    }
    m_hasReportedDisconnect = true;
    qDebug() << "Disconnected From Host.";
    emit disconnectedFromHost();
}

} // namespace tcp_connection_impl
