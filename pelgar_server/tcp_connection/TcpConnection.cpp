#include "TcpConnection.h"

#include "ByteArrayUtil.h"
#include "CommitGate.h"
#include "InputTurns.h"
#include "LogRateLimiter.h"
#include "NetworkMessage.h"
#include "OutgoingNetworkMessage.h"
#include "TcpSocketWorker.h"
#include "TcpSocketWorkerThread.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>

using client_server_protocol::NetworkMessage;
using tcp_connection_impl::TcpSocketWorker;
using tcp_connection_impl::TcpSocketWorkerThread;

TcpConnection::TcpConnection(QTcpSocket* socket, QObject* parent)
    : QObject(parent)
    , m_connectionId(ByteArrayUtil::randomBytes(kConnectionIdSize))
    , m_worker(new TcpSocketWorker(socket))
    , m_peerAddress(socket->peerAddress())
{
    wireWorker();
    // Wired before the move: the worker can emit nothing before it is initialized there.
    m_workerThread = TcpSocketWorkerThread::moveWorkerToRandomThread(m_worker);
    qDebug() << "TcpConnection created";
}

TcpConnection::TcpConnection(TcpSocketWorker* worker, const QHostAddress& peerAddress, QObject* parent)
    : QObject(parent)
    , m_connectionId(ByteArrayUtil::randomBytes(kConnectionIdSize))
    , m_worker(worker)
    , m_workerThread(qobject_cast<TcpSocketWorkerThread*>(worker->thread()))
    , m_peerAddress(peerAddress)
{
    wireWorker();
    QMetaObject::invokeMethod(m_worker, &TcpSocketWorker::initialize, Qt::QueuedConnection);
    qDebug() << "TcpConnection created";
}

void TcpConnection::wireWorker()
{
    // Fixed when the worker was made, so readable from here while it lives on its thread.
    m_workerSerial = m_worker->serial();
    connect(this, &TcpConnection::sendToClientRequested, m_worker, &TcpSocketWorker::sendOwnMessage);
    connect(m_worker, &TcpSocketWorker::networkMessageCreated, this, &TcpConnection::onNetworkMessageCreated);
    connect(m_worker, &TcpSocketWorker::messageRefused, this, &TcpConnection::onMessageRefused);
    connect(m_worker, &TcpSocketWorker::pingsAnswered, this,
        [this](const QList<qint16>& roundTrips, qint64 count, qint64 nanos) {
            addPendingInput(
                [this, roundTrips, count, nanos] { emit pingsAnswered(roundTrips, count, nanos, this); }, -1);
        });
    connect(m_worker, &TcpSocketWorker::disconnectedFromHost, this, &TcpConnection::onDisconnectedFromHost);
    connect(m_worker, &TcpSocketWorker::handlingMayGoOn, this, &TcpConnection::onHandlingMayGoOn);
}

TcpConnection::~TcpConnection()
{
    emit isAboutToBeDestroyed(this);
    // What was handed over and is not handled now is let go of, so that the worker may read on
    // (while it still serves a connection that is being closed) and the budget has its bytes back.
    const std::shared_ptr<tcp_connection_impl::InputBacklog> backlog = m_worker->inputBacklog();
    for (const PendingInput& input : std::as_const(m_pendingInput)) {
        if (input.backlogBytes >= 0) {
            backlog->take(input.backlogBytes);
        }
    }
    // Runs on the worker's thread, after the sends already queued there, and after those
    // still waiting for the turn's commit: the worker outlives what is held for it.
    TcpSocketWorker* worker = m_worker;
    CommitGate::instance().hold([worker] { worker->deleteLater(); }, [worker] { worker->deleteLater(); });
    qDebug() << "TcpConnection destroyed";
}

void TcpConnection::letWorkerAnswerPings()
{
    m_worker->setAnsweringPings(true);
}

bool TcpConnection::isClosed() const
{
    return m_worker->inputBacklog()->isClosed();
}

static_assert(TcpConnection::kNoPeerSign == tcp_connection_impl::InputBacklog::kNoPeerSign);

qint64 TcpConnection::lastPeerSignMsec() const
{
    return m_worker->inputBacklog()->lastPeerSignMsec();
}

void TcpConnection::setClientProtocolVersion(int clientProtocolVersion)
{
    m_clientProtocolVersion = clientProtocolVersion;
}

void TcpConnection::setUserSessionId(const QByteArray& userSessionId)
{
    // A client that sends InitConnection again and again meets these: each at most once a second.
    if (userSessionId.isEmpty()) {
        REDUV_LIMITED_CRITICAL() << "The userSessionId is empty.";
        return;
    }
    if (userSessionId == m_userSessionId) {
        REDUV_LIMITED_CRITICAL() << "The userSessionId is already set to this value.";
        return;
    }
    if (!m_userSessionId.isEmpty()) {
        REDUV_LIMITED_CRITICAL() << "Attempt to change an already set m_userSessionId.";
        return;
    }
    m_userSessionId = userSessionId;
    // Queued ahead of the login's answer, so the client's next frame may be a large one.
    QMetaObject::invokeMethod(m_worker, &TcpSocketWorker::allowSessionFrames, Qt::QueuedConnection);
    emit userSessionIdSet(this);
}

void TcpConnection::sendToClient(const NetworkMessage& networkMessage)
{
    if (SharedOutgoingNetworkMessage copy = OutgoingNetworkMessage::copyOf(networkMessage)) {
        deliver(copy);
    }
}

void TcpConnection::sendToClientWithDeletion(NetworkMessage* networkMessage)
{
    if (networkMessage == nullptr) {
        qCritical() << "The nullptr encountered while a NetworkMessage* expected.";
        return;
    }
    deliver(std::make_shared<const OutgoingNetworkMessage>(SharedNetworkMessage(networkMessage)));
}

void TcpConnection::sendSharedToClient(const SharedOutgoingNetworkMessage& message)
{
    if (message == nullptr) {
        qCritical() << "The nullptr encountered while an OutgoingNetworkMessage expected.";
        return;
    }
    deliver(message);
}

void TcpConnection::deliver(const SharedOutgoingNetworkMessage& message)
{
    // Counted until the worker has written it, so that the worker answers no ping of its own
    // before it.
    const std::shared_ptr<tcp_connection_impl::InputBacklog> backlog = m_worker->inputBacklog();
    backlog->answerOnItsWay();
    CommitGate& gate = CommitGate::instance();
    if (!gate.isHolding()) {
        emit sendToClientRequested(message);
        return;
    }
    // The worker is still there when this is released (its deletion waits behind it); the
    // connection may be gone by then.
    const QPointer<TcpConnection> connection(this);
    TcpSocketWorker* worker = m_worker;
    gate.hold(
        [connection, worker, message] {
            if (connection != nullptr) {
                emit connection->sendToClientRequested(message);
            } else {
                QMetaObject::invokeMethod(
                    worker, [worker, message] { worker->sendOwnMessage(message); }, Qt::QueuedConnection);
            }
        },
        [connection, backlog, message] {
            // An answer whose change a full disk kept from being stored says so before the close.
            const QString& explanation = CommitGate::instance().failureExplanation();
            const SharedOutgoingNetworkMessage refusal
                = explanation.isEmpty() || connection == nullptr ? nullptr : message->refusalInstead(explanation);
            if (refusal != nullptr) {
                emit connection->sendToClientRequested(refusal);
            } else {
                backlog->answerWritten();
            }
            closeAll({ connection });
        });
}

void TcpConnection::closeAll(const QList<QPointer<TcpConnection>>& connections)
{
    qsizetype count = 0;
    for (const QPointer<TcpConnection>& connection : connections) {
        if (connection != nullptr) {
            connection->deleteLater();
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    // A close is never silent: its client only sees the connection end.
    static LogRateLimiter log;
    log.passLine(QtWarningMsg, [count](QDebug& line) {
        line << "A commit failed after" << count
             << "connection(s) were sent what it held; closing them, so that their clients fetch what is stored.";
    });
}

template <typename Handle> void TcpConnection::handleFromBacklog(qint64 backlogBytes, Handle handle)
{
    // A receiver may end the connection while it handles the message.
    const QPointer<TcpConnection> self(this);
    const std::shared_ptr<tcp_connection_impl::InputBacklog> backlog = m_worker->inputBacklog();
    handle();
    if (backlog->take(backlogBytes) && self != nullptr) {
        QMetaObject::invokeMethod(m_worker, &TcpSocketWorker::resumeReading, Qt::QueuedConnection);
    }
}

std::function<void()> TcpConnection::holdInput(qint64 bytes)
{
    const std::shared_ptr<tcp_connection_impl::InputBacklog> backlog = m_worker->inputBacklog();
    backlog->hold(bytes);
    const QPointer<TcpConnection> self(this);
    TcpSocketWorker* worker = m_worker;
    return [backlog, bytes, self, worker] {
        // The worker goes only with its connection.
        if (backlog->release(bytes) && self != nullptr) {
            QMetaObject::invokeMethod(worker, &TcpSocketWorker::resumeReading, Qt::QueuedConnection);
        }
        // Its answer is no longer on its way: a next message that waited for it may go on.
        if (backlog->unparkHandling() && self != nullptr) {
            self->onHandlingMayGoOn();
        }
    };
}

void TcpConnection::onNetworkMessageCreated(const SharedNetworkMessage& networkMessage, qint64 backlogBytes)
{
    addPendingInput(
        [this, networkMessage, backlogBytes] {
            handleFromBacklog(backlogBytes, [&] { emit this->networkMessage(*networkMessage, this); });
        },
        backlogBytes);
}

void TcpConnection::onMessageRefused(quint16 type, qint64 size, qint32 limit)
{
    addPendingInput(
        [this, type, size, limit] { handleFromBacklog(0, [&] { emit messageRefused(type, size, limit, this); }); }, 0);
}

void TcpConnection::onDisconnectedFromHost()
{
    // After everything the client sent before it went.
    addPendingInput([this] { emit disconnectedFromHost(this); }, -1);
}

void TcpConnection::addPendingInput(std::function<void()> handle, qint64 backlogBytes)
{
    m_pendingInput.append(PendingInput { std::move(handle), backlogBytes });
    if (!m_isInTurns && !m_isHandlingParked) {
        m_isInTurns = true;
        // Only what the worker on its own thread delivers comes straight from the event loop; on
        // one thread its delivery is a call from within its reading.
        tcp_connection_impl::InputTurns::ofCurrentThread().add(this, m_worker->thread() != thread());
    }
}

bool TcpConnection::handleNextInput()
{
    m_isInTurns = false;
    if (m_pendingInput.isEmpty()) {
        return false;
    }
    const std::shared_ptr<tcp_connection_impl::InputBacklog> backlog = m_worker->inputBacklog();
    // A client that does not read its answers gets no more of them made: its requests wait, and
    // reading stops once its backlog is full.
    if (!backlog->mayHandleNext() && backlog->parkHandling()) {
        m_isHandlingParked = true;
        return false;
    }
    const PendingInput input = m_pendingInput.takeFirst();
    // A receiver may end the connection while it handles the message.
    const QPointer<TcpConnection> self(this);
    input.handle();
    if (self == nullptr || m_pendingInput.isEmpty() || m_isHandlingParked) {
        return false;
    }
    m_isInTurns = true;
    return true;
}

void TcpConnection::onHandlingMayGoOn()
{
    m_isHandlingParked = false;
    if (!m_isInTurns && !m_pendingInput.isEmpty()) {
        m_isInTurns = true;
        tcp_connection_impl::InputTurns::ofCurrentThread().add(this);
    }
}
