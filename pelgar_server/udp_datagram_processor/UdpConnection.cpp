#include "UdpConnection.h"

#include "AesCrypt.h"
#include "UdpReplayWindow.h"

#include <atomic>

namespace udp_datagram_processor_impl {

namespace {

std::atomic<qint32> s_lastAudioChannelId { 0 };

} // namespace

UdpConnection::UdpConnection(qint64 userId, const QByteArray& userSessionId, const QByteArray& userSessionIdHash)
    : m_userId(userId)
    , m_userSessionId(userSessionId)
    , m_userSessionIdHash(userSessionIdHash)
    , m_audioChannelId(++s_lastAudioChannelId)
    , m_userIntercomSummary(userId, {}, {}, {}, {})
{
}

UdpConnection::~UdpConnection() = default;

void UdpConnection::setLastSender(const QHostAddress& address, quint16 port)
{
    m_lastSenderAddress = address;
    m_lastSenderPort = port;
}

AesCrypt& UdpConnection::cipher()
{
    // Made with the first datagram: most sessions never use the intercom, and a cipher
    // context is more than half a kilobyte.
    if (m_aesCrypt == nullptr) {
        m_aesCrypt = std::make_unique<AesCrypt>();
        m_aesCrypt->setPaddingEnabled(false);
    }
    return *m_aesCrypt;
}

QByteArray UdpConnection::decrypt(const QByteArray& data)
{
    return cipher().decrypt(data, m_udpCryptKey);
}

QByteArray UdpConnection::encrypt(const QByteArray& data)
{
    return cipher().encrypt(data, m_udpCryptKey);
}

bool UdpConnection::acceptFresh(const QByteArray& ciphertext)
{
    if (m_replayWindow == nullptr) {
        m_replayWindow = std::make_unique<UdpReplayWindow>();
    }
    return m_replayWindow->accept(ciphertext.left(UdpReplayWindow::kInitialisationVectorSize));
}

} // namespace udp_datagram_processor_impl
