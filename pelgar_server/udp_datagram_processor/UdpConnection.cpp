#include "UdpConnection.h"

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
    m_aesCrypt.setPaddingEnabled(false);
}

void UdpConnection::setLastSender(const QHostAddress& address, quint16 port)
{
    m_lastSenderAddress = address;
    m_lastSenderPort = port;
}

QByteArray UdpConnection::decrypt(const QByteArray& data)
{
    return m_aesCrypt.decrypt(data, m_udpCryptKey);
}

QByteArray UdpConnection::encrypt(const QByteArray& data)
{
    return m_aesCrypt.encrypt(data, m_udpCryptKey);
}

} // namespace udp_datagram_processor_impl
