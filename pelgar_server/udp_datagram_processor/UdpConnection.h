#pragma once

#include "UdpReplayGuard.h"
#include "UserIntercomSummary.h"

#include <QByteArray>
#include <QHostAddress>

#include <memory>

class AesCrypt;

namespace udp_datagram_processor_impl {

// What the UDP thread knows of one user session: its identity, the rooms it hears and speaks
// to, its key and where its last datagram came from. Used on the UDP thread only.
class UdpConnection {
public:
    UdpConnection(qint64 userId, const QByteArray& userSessionId, const QByteArray& userSessionIdHash);
    ~UdpConnection();
    UdpConnection(const UdpConnection&) = delete;
    UdpConnection& operator=(const UdpConnection&) = delete;

    qint64 userId() const { return m_userId; }
    const QByteArray& userSessionId() const { return m_userSessionId; }
    const QByteArray& userSessionIdHash() const { return m_userSessionIdHash; }
    // Numbered from 1 across the process; a number is never given twice.
    qint32 audioChannelId() const { return m_audioChannelId; }

    const UserIntercomSummary& userIntercomSummary() const { return m_userIntercomSummary; }
    void setUserIntercomSummary(const UserIntercomSummary& summary) { m_userIntercomSummary = summary; }
    bool isVoiceEchoEnabled() const { return m_isVoiceEchoEnabled; }
    void setVoiceEchoEnabled(bool isVoiceEchoEnabled) { m_isVoiceEchoEnabled = isVoiceEchoEnabled; }

    const QHostAddress& lastSenderAddress() const { return m_lastSenderAddress; }
    quint16 lastSenderPort() const { return m_lastSenderPort; }
    void setLastSender(const QHostAddress& address, quint16 port);
    // Whether a datagram may be addressed to the session: it has sent one that proved it.
    bool hasLastSender() const { return !m_lastSenderAddress.isNull() && m_lastSenderPort != 0; }

    const QByteArray& udpCryptKey() const { return m_udpCryptKey; }
    // A new key forgets what was accepted under the old one, which can no longer be read.
    void setUdpCryptKey(const QByteArray& udpCryptKey);

    // Empty on failure (no key yet, a short ciphertext); the cipher logs why.
    QByteArray decrypt(const QByteArray& data);
    QByteArray encrypt(const QByteArray& data);
    // Copy for a ciphertext whose initialisation vector the session has had accepted under its
    // key: a copy of an earlier datagram, which is neither relayed again nor moves the address.
    // A fresh vector is remembered.
    UdpReplayGuard::Verdict acceptFresh(const QByteArray& ciphertext);
    // Whether the key is to be renewed now: once when the record of accepted vectors nears its
    // bound, and again after as many more datagrams as the rest of the bound holds, should a
    // renewal have failed.
    bool takeKeyRenewalNeed();

private:
    AesCrypt& cipher();

    const qint64 m_userId;
    const QByteArray m_userSessionId;
    const QByteArray m_userSessionIdHash;
    const qint32 m_audioChannelId;
    UserIntercomSummary m_userIntercomSummary;
    bool m_isVoiceEchoEnabled = false;
    QHostAddress m_lastSenderAddress;
    quint16 m_lastSenderPort = 0;
    QByteArray m_udpCryptKey;
    std::unique_ptr<AesCrypt> m_aesCrypt;
    // Made with the first datagram that proves the session, as the cipher is.
    std::unique_ptr<UdpReplayGuard> m_replayGuard;
    int m_datagramsUntilKeyRenewalAskedAgain = 0;
};

} // namespace udp_datagram_processor_impl
