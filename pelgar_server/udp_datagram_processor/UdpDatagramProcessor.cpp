/*
 * Turns calls into functions that run on the UDP thread against its UdpDatagramProcessorImpl,
 * reaching the session pool, the dispatcher or the socket through it. Key renewal requests travel
 * the other way, queued from the UDP thread to this object's thread. The handler member is touched
 * only there and so has no lock, provided it is also set there.
 */
#include "UdpDatagramProcessor.h"

#include "UdpConnection.h"
#include "UdpConnectionPool.h"
#include "UdpDatagramDispatcher.h"
#include "UdpDatagramProcessorImpl.h"
#include "UdpDatagramProcessorThread.h"
#include "UserIntercomSummary.h"
#include "UserToRoomRelationSet.h"

#include <QUdpSocket>

using udp_datagram_processor_impl::UdpConnection;
using udp_datagram_processor_impl::UdpDatagramProcessorImpl;
using udp_datagram_processor_impl::UdpDatagramProcessorThread;

UdpDatagramProcessor::UdpDatagramProcessor(QObject* parent)
    : QObject(parent)
    , m_thread(new UdpDatagramProcessorThread(this))
{
    // The thread is gone before this object: a request queued here finds it alive or is dropped.
    m_thread->post([this](UdpDatagramProcessorImpl* impl) {
        // The requester itself runs on the UDP thread, so it does no more than queue the session
        // id back.
        impl->setKeyRenewalRequester([this](const QByteArray& userSessionId) {
            QMetaObject::invokeMethod(
                this,
                [this, userSessionId] {
                    // Checked when the request arrives, not when it is sent: a handler set in
                    // between is used, and with none set the request is dropped.
                    if (m_keyRenewalHandler) {
                        m_keyRenewalHandler(userSessionId);
                    }
                },
                Qt::QueuedConnection);
        });
    });
}

UdpDatagramProcessor::~UdpDatagramProcessor()
{
    // Deleted here and not left to the QObject base, which would delete its children only after
    // m_keyRenewalHandler is gone.
    delete m_thread;
}

void UdpDatagramProcessor::createUdpConnection(
    qint64 userId, const QByteArray& userSessionId, const QByteArray& userSessionIdHash)
{
    // Captured by value, since the function may run after the caller's arguments are gone.
    m_thread->post([userId, userSessionId, userSessionIdHash](UdpDatagramProcessorImpl* impl) {
        impl->pool()->createUdpConnection(userId, userSessionId, userSessionIdHash);
    });
}

void UdpDatagramProcessor::deleteUdpConnectionByUserSessionId(const QByteArray& userSessionId)
{
    m_thread->post([userSessionId](UdpDatagramProcessorImpl* impl) {
        impl->pool()->deleteUdpConnectionByUserSessionId(userSessionId);
    });
}

void UdpDatagramProcessor::setVoiceEchoEnabled(const QByteArray& userSessionId, bool isVoiceEchoEnabled)
{
    m_thread->post([userSessionId, isVoiceEchoEnabled](UdpDatagramProcessorImpl* impl) {
        // The lookup belongs inside the function: connections are created and deleted on the UDP
        // thread, so a pointer found earlier could be stale. A session not in the pool is passed
        // over silently.
        if (UdpConnection* connection = impl->pool()->findByUserSessionId(userSessionId)) {
            connection->setVoiceEchoEnabled(isVoiceEchoEnabled);
        }
    });
}

void UdpDatagramProcessor::setUdpCryptKey(const QByteArray& userSessionId, const QByteArray& udpCryptKey)
{
    m_thread->post([userSessionId, udpCryptKey](UdpDatagramProcessorImpl* impl) {
        // The key takes effect only if the session's createUdpConnection was called before;
        // otherwise it is discarded, not kept for later.
        if (UdpConnection* connection = impl->pool()->findByUserSessionId(userSessionId)) {
            connection->setUdpCryptKey(udpCryptKey);
        }
    });
}

void UdpDatagramProcessor::setKeyRenewalHandler(std::function<void(const QByteArray& userSessionId)> handler)
{
    m_keyRenewalHandler = std::move(handler);
}

void UdpDatagramProcessor::setUserIntercomSummary(const QByteArray& userSessionId, const UserIntercomSummary& summary)
{
    m_thread->post([userSessionId, summary](UdpDatagramProcessorImpl* impl) {
        if (UdpConnection* connection = impl->pool()->findByUserSessionId(userSessionId)) {
            connection->setUserIntercomSummary(summary);
        }
    });
}

void UdpDatagramProcessor::setUserToRoomRelations(const UserToRoomRelationSet& relations)
{
    // The function holds its own copy of the set, so the caller may change or drop its set at
    // once.
    m_thread->post(
        [relations](UdpDatagramProcessorImpl* impl) { impl->dispatcher()->setUserToRoomRelations(relations); });
}

void UdpDatagramProcessor::setRoomsOfUsers(const QHash<qint64, FlatSet<qint64>>& roomIdsByUserId)
{
    m_thread->post(
        [roomIdsByUserId](UdpDatagramProcessorImpl* impl) { impl->dispatcher()->setRoomsOfUsers(roomIdsByUserId); });
}

void UdpDatagramProcessor::restartUdpListener(const QHostAddress& address, quint16 port)
{
    // The caller gets no result: a failed bind shows itself later, by ending the application's
    // event loop.
    m_thread->post([address, port](UdpDatagramProcessorImpl* impl) { impl->restartUdpListener(address, port); });
}

bool UdpDatagramProcessor::canBindUdpPort(const QHostAddress& address, quint16 port)
{
    // Bound on the calling thread, apart from the relay's own socket; its destruction on return
    // releases the port.
    QUdpSocket probe;
    return UdpDatagramProcessorImpl::bindRelaySocket(&probe, address, port);
}
