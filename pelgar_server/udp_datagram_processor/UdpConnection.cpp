/*
 * Keeps the state one session needs for encrypted datagrams. A single key serves both decrypt and
 * encrypt, through a cipher made on first use, and it also bounds the life of the replay record:
 * acceptFresh fills that record, takeKeyRenewalNeed reads its size, and setUdpCryptKey drops it.
 */
#include "UdpConnection.h"

#include "AesCrypt.h"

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

void UdpConnection::setUdpCryptKey(const QByteArray& udpCryptKey)
{
    // Setting the same key again must keep the record, or datagrams already accepted under it
    // would pass as fresh.
    if (udpCryptKey == m_udpCryptKey) {
        return;
    }
    m_udpCryptKey = udpCryptKey;
    m_replayGuard.reset();
    m_datagramsUntilKeyRenewalAskedAgain = 0;
}

UdpReplayGuard::Verdict UdpConnection::acceptFresh(const QByteArray& ciphertext)
{
    if (m_replayGuard == nullptr) {
        m_replayGuard = std::make_unique<UdpReplayGuard>();
    }
    return m_replayGuard->accept(ciphertext.left(UdpReplayGuard::kInitialisationVectorSize));
}

bool UdpConnection::takeKeyRenewalNeed()
{
    if (m_replayGuard == nullptr || m_replayGuard->count() < UdpReplayGuard::kKeyRenewalThreshold) {
        return false;
    }
    if (m_datagramsUntilKeyRenewalAskedAgain > 0) {
        --m_datagramsUntilKeyRenewalAskedAgain;
        return false;
    }
    // With a bound of 100 and a threshold of 90, for example, this gives 10: the next ten calls
    // count down and return false, and the eleventh returns true again, unless a new key has
    // dropped the record meanwhile.
    m_datagramsUntilKeyRenewalAskedAgain = UdpReplayGuard::kMaxRememberedVectors - UdpReplayGuard::kKeyRenewalThreshold;
    return true;
}

} // namespace udp_datagram_processor_impl
