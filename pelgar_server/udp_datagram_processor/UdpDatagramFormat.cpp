/*
 * Reads and writes the two-item argument lists that carry intercom audio, the outer one in clear
 * and the inner one to be encrypted. Both share one layout, so the writers differ only in what
 * they are given.
 */
#include "UdpDatagramFormat.h"

#include "ArgList.h"

namespace udp_datagram_format {

namespace {

// The two leading ByteArray items of a list.
bool readTwoByteArrays(const QByteArray& bytes, QByteArray* first, QByteArray* second)
{
    ArgList list;
    return ArgList::fromByteArray(bytes, &list) && list.getByteArray(0, first) && list.getByteArray(1, second);
}

QByteArray writeTwoByteArrays(const QByteArray& first, const QByteArray& second)
{
    ArgList list;
    list.appendByteArray(first);
    list.appendByteArray(second);
    return list.toByteArray();
}

} // namespace

bool readClientDatagram(const QByteArray& payload, ClientDatagram* datagram)
{
    ArgList list;
    // The hash goes straight into the caller's struct, so its contents count only when the result
    // is true.
    if (!ArgList::fromByteArray(payload, &list) || !list.getByteArray(0, &datagram->userSessionIdHash)) {
        return false;
    }
    // A missing ciphertext is recorded, not treated as a failure, so the caller can still look the
    // session up.
    datagram->hasCiphertext = list.getByteArray(1, &datagram->ciphertext);
    return true;
}

bool readPlaintext(const QByteArray& plaintext, Plaintext* result)
{
    return readTwoByteArrays(plaintext, &result->userSessionId, &result->networkMessage);
}

QByteArray writePlaintext(const QByteArray& userSessionId, const QByteArray& networkMessage)
{
    return writeTwoByteArrays(userSessionId, networkMessage);
}

QByteArray writeClientDatagram(const QByteArray& userSessionIdHash, const QByteArray& ciphertext)
{
    return writeTwoByteArrays(userSessionIdHash, ciphertext);
}

} // namespace udp_datagram_format
