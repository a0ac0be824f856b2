#include "UdpDatagramProcessorImpl.h"

#include "NetworkMessage.h"
#include "TcpListener.h"
#include "UdpAudioFrameMessages.h"
#include "UdpConnection.h"
#include "UdpConnectionPool.h"
#include "UdpDatagramDispatcher.h"
#include "UdpDatagramFormat.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <memory>

using client_server_protocol::NetworkMessage;

namespace udp_datagram_processor_impl {

UdpDatagramProcessorImpl::UdpDatagramProcessorImpl(QObject* parent)
    : QObject(parent)
    , m_pool(new UdpConnectionPool(this))
    , m_dispatcher(new UdpDatagramDispatcher(m_pool, this))
    , m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpDatagramProcessorImpl::onSocketReadyRead);
    connect(m_socket, &QUdpSocket::errorOccurred, this, &UdpDatagramProcessorImpl::onSocketError);
}

void UdpDatagramProcessorImpl::restartUdpListener(const QHostAddress& address, quint16 port)
{
    m_socket->close();
    if (!bindRelaySocket(m_socket, address, port)) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(TcpListener::kCannotListenExitCode); },
            Qt::QueuedConnection);
    }
}

bool UdpDatagramProcessorImpl::bindRelaySocket(QUdpSocket* socket, const QHostAddress& address, quint16 port)
{
    // The listen address's own interface only; 0.0.0.0 means every one, of both families, as
    // the relay has always taken it.
    const QHostAddress bound
        = address == QHostAddress(QHostAddress::AnyIPv4) ? QHostAddress(QHostAddress::Any) : address;
    if (socket->bind(bound, port, QAbstractSocket::ShareAddress)) {
        return true;
    }
    qCritical().noquote() << "Failed to bind UDP socket to port:" << port;
    return false;
}

quint16 UdpDatagramProcessorImpl::localPort() const
{
    return m_socket->state() == QAbstractSocket::BoundState ? m_socket->localPort() : 0;
}

void UdpDatagramProcessorImpl::onSocketReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        processDatagram(m_socket->receiveDatagram());
    }
}

void UdpDatagramProcessorImpl::onSocketError(QAbstractSocket::SocketError socketError)
{
    qCritical().noquote() << "UdpListener socket error:" << socketError << m_socket->errorString();
}

void UdpDatagramProcessorImpl::processDatagram(const QNetworkDatagram& datagram)
{
    udp_datagram_format::ClientDatagram clientDatagram;
    if (!udp_datagram_format::readClientDatagram(datagram.data(), &clientDatagram)) {
        return;
    }
    UdpConnection* sender = m_pool->findByUserSessionIdHash(clientDatagram.userSessionIdHash);
    if (sender == nullptr) {
        // Any sender can provoke this line, so it cannot be allowed to fill the disk.
        m_unknownSessionLog.passLine(
            QtCriticalMsg, [](QDebug& line) { line << "UdpConnection not found by userSessionIdHash"; });
        return;
    }
    if (!clientDatagram.hasCiphertext) {
        return;
    }
    const QByteArray plaintextBytes = sender->decrypt(clientDatagram.ciphertext);
    if (plaintextBytes.isEmpty()) {
        return;
    }
    udp_datagram_format::Plaintext plaintext;
    if (!udp_datagram_format::readPlaintext(plaintextBytes, &plaintext)
        || plaintext.userSessionId != sender->userSessionId()) {
        return;
    }
    // A copy of a datagram the session sent, from whoever saw it on the way, must not be
    // relayed again nor take the session's audio to the copier's address.
    const UdpReplayGuard::Verdict verdict = sender->acceptFresh(clientDatagram.ciphertext);
    if (sender->takeKeyRenewalNeed()) {
        qInfo().noquote() << "The UDP key of a session of user" << sender->userId()
                          << "is renewed early: it has carried" << UdpReplayGuard::kKeyRenewalThreshold << "datagrams";
        if (m_keyRenewalRequester) {
            m_keyRenewalRequester(sender->userSessionId());
        }
    }
    if (verdict == UdpReplayGuard::Verdict::Copy) {
        m_replayLog.passLine(QtWarningMsg, [userId = sender->userId()](QDebug& line) {
            line << "A copy of an earlier UDP datagram of a session of user" << userId << "dropped";
        });
        return;
    }
    // Until the renewed key arrives, nothing new can be told from a copy.
    if (verdict == UdpReplayGuard::Verdict::Full) {
        m_fullReplayRecordLog.passLine(QtWarningMsg, [userId = sender->userId()](QDebug& line) {
            line << "A UDP datagram of a session of user" << userId << "dropped: its key awaits renewal";
        });
        return;
    }
    // Only a fresh datagram that proved its session may redirect that session's audio.
    sender->setLastSender(datagram.senderAddress(), quint16(datagram.senderPort()));
    // A datagram's message is an audio frame: it inflates to no more than a datagram holds.
    const std::unique_ptr<NetworkMessage> message(
        NetworkMessage::createFromByteArray(plaintext.networkMessage, kMaxInflatedDatagramMessageSize));
    if (message == nullptr) {
        return;
    }
    const std::optional<QByteArray> serializedAudioFrame = udp_audio_frame_messages::serializedAudioFrameOf(*message);
    if (!serializedAudioFrame) {
        return;
    }
    relayAudioFrame(*serializedAudioFrame, sender, datagram);
}

void UdpDatagramProcessorImpl::relayAudioFrame(
    const QByteArray& serializedAudioFrame, const UdpConnection* sender, const QNetworkDatagram& received)
{
    const QList<UdpConnection*> recipients = m_dispatcher->recipients(sender);
    if (recipients.isEmpty()) {
        return;
    }
    const QByteArray eventBytes = udp_audio_frame_messages::audioFrameEventBytes(
        sender->userId(), sender->audioChannelId(), serializedAudioFrame);
    if (eventBytes.isEmpty()) {
        return;
    }
    QNetworkDatagram outgoing;
    if (!received.destinationAddress().isNull()) {
        outgoing.setSender(received.destinationAddress(), quint16(received.destinationPort()));
    }
    for (UdpConnection* recipient : recipients) {
        // A session that has not yet proved its address has nowhere to be sent to.
        if (!recipient->hasLastSender()) {
            continue;
        }
        const QByteArray ciphertext
            = recipient->encrypt(udp_datagram_format::writePlaintext(recipient->userSessionId(), eventBytes));
        if (ciphertext.isEmpty()) {
            continue;
        }
        outgoing.setData(ciphertext);
        outgoing.setDestination(recipient->lastSenderAddress(), recipient->lastSenderPort());
        m_socket->writeDatagram(outgoing);
    }
}

} // namespace udp_datagram_processor_impl
