#pragma once

#include "NetworkMessageType.h"

#include <QByteArray>

#include <memory>

namespace client_server_protocol {

// What many messages of one type carry alike after their first items (an answer after its
// request id): written, and compressed, once for them all, so that each message costs a copy.
// A message's payload is its own first items (the head) before these bytes, as
// NetworkMessage::toByteArray writes it; compressed, a zlib stream whose first block holds the
// head stored and whose further blocks are the tail's, made once. It inflates to the very body
// toByteArray compresses. Never changed once made; read on any thread.
class SharedBodyTail {
public:
    // The tail's items, for heads of headSize bytes (the body's size picks the compression level
    // and whether the body is compressed at all). Compresses here: made on a pool thread.
    SharedBodyTail(NetworkMessageType type, QByteArray tail, qsizetype headSize);

    // The payload of the message whose body is head followed by the tail: what its
    // toByteArray(allowCompression) writes, but for the compressed stream's blocks. Empty for a
    // head of another size than the one given at construction.
    QByteArray payload(const QByteArray& head, bool allowCompression) const;

    // The bytes held, both forms.
    qsizetype byteSize() const { return m_tail.size() + m_compressedTail.size(); }

private:
    bool isCompressed(bool allowCompression) const;

    const NetworkMessageType m_type;
    const QByteArray m_tail;
    const qsizetype m_headSize;
    // The tail as raw deflate blocks, the last one final; empty when no body is compressed.
    QByteArray m_compressedTail;
    quint32 m_tailAdler = 1;
    int m_level = 0;
};

using SharedBodyTailPointer = std::shared_ptr<const SharedBodyTail>;

} // namespace client_server_protocol
