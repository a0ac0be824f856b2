// Any datagram, or any plaintext sent under a session's own key: the processor must take it
// without a crash, only a plaintext that names its session may move the session's address, and
// a copy of a datagram never does.
#include "AesCrypt.h"
#include "UdpConnection.h"
#include "UdpConnectionPool.h"
#include "UdpDatagramFormat.h"
#include "UdpDatagramProcessorImpl.h"
#include "UserSessionIdHash.h"

#include <QByteArray>
#include <QNetworkDatagram>
#include <QtGlobal>

#include <cstdlib>

namespace {

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

const QByteArray& fuzzSessionId()
{
    static const QByteArray id(32, '\x5a');
    return id;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace udp_datagram_processor_impl;
    static const bool quiet = [] {
        qInstallMessageHandler(&ignoreMessages);
        return true;
    }();
    Q_UNUSED(quiet);
    // A long run fills the session's record of accepted datagrams: its key is renewed as the
    // server would.
    static bool isKeyRenewalAsked = false;
    static UdpDatagramProcessorImpl* impl = [] {
        auto* created = new UdpDatagramProcessorImpl();
        created->pool()->createUdpConnection(
            1, fuzzSessionId(), client_server_protocol::userSessionIdHash(fuzzSessionId()));
        created->pool()->findByUserSessionId(fuzzSessionId())->setUdpCryptKey(QByteArray(32, '\x07'));
        created->setKeyRenewalRequester([](const QByteArray&) { isKeyRenewalAsked = true; });
        return created;
    }();
    if (size == 0) {
        return 0;
    }
    UdpConnection* connection = impl->pool()->findByUserSessionId(fuzzSessionId());
    if (isKeyRenewalAsked) {
        isKeyRenewalAsked = false;
        connection->setUdpCryptKey(AesCrypt::generateRandomKey());
    }
    connection->setLastSender(QHostAddress(), 0);
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QByteArray payload = bytes;
    // The first byte chooses: a raw datagram, or a plaintext the harness encrypts and names.
    const bool isPlaintext = (data[0] & 1) != 0;
    if (isPlaintext) {
        AesCrypt crypt;
        payload = udp_datagram_format::writeClientDatagram(
            connection->userSessionIdHash(), crypt.encrypt(bytes, connection->udpCryptKey()));
    }
    QNetworkDatagram datagram(payload, QHostAddress::LocalHost, 4000);
    datagram.setSender(QHostAddress::LocalHost, 4001);
    impl->processDatagram(datagram);
    udp_datagram_format::Plaintext plaintext;
    const bool names = isPlaintext && udp_datagram_format::readPlaintext(bytes, &plaintext)
        && plaintext.userSessionId == fuzzSessionId();
    if (connection->hasLastSender() != names) {
        std::abort();
    }
    // The same bytes again from elsewhere are a copy: the address stays where it was.
    datagram.setSender(QHostAddress::LocalHost, 4002);
    impl->processDatagram(datagram);
    if (names && connection->lastSenderPort() != 4001) {
        std::abort();
    }
    return 0;
}
