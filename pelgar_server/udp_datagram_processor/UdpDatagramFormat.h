#pragma once

#include <QByteArray>

// The byte forms of intercom datagrams. A client's datagram is an argument list of the
// 16-byte hash of its session id and the ciphertext; the plaintext, and what a recipient
// gets encrypted, is an argument list of the session id and one protocol message's bytes.
// Items after the second are ignored.
namespace udp_datagram_format {

struct ClientDatagram {
    QByteArray userSessionIdHash;
    // False when the second item is missing or mistyped: the session is named, but the
    // datagram carries nothing.
    bool hasCiphertext = false;
    QByteArray ciphertext;
};

// False when the bytes are no argument list or the hash item is missing or mistyped.
bool readClientDatagram(const QByteArray& payload, ClientDatagram* datagram);

struct Plaintext {
    QByteArray userSessionId;
    QByteArray networkMessage;
};

// False when the bytes are no argument list or either item is missing or mistyped.
bool readPlaintext(const QByteArray& plaintext, Plaintext* result);
QByteArray writePlaintext(const QByteArray& userSessionId, const QByteArray& networkMessage);
QByteArray writeClientDatagram(const QByteArray& userSessionIdHash, const QByteArray& ciphertext);

} // namespace udp_datagram_format
