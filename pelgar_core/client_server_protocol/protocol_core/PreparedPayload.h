#pragma once

#include <QByteArray>

#include <memory>
#include <utility>

namespace client_server_protocol {

class SharedBodyTail;

// Beside a message class: its payload made ahead, so that the connection's thread that sends a
// large answer only copies it. Either its compressed payload (toByteArray(true)) made on a pool
// thread, or the body's tail that it shares with other messages (SharedBodyTail) and its own
// first items, from which either form is spliced. Empty when not made.
class PreparedPayload {
public:
    virtual ~PreparedPayload() = default;

    const QByteArray& preparedCompressedPayload() const { return m_compressedPayload; }
    void setPreparedCompressedPayload(QByteArray payload) { m_compressedPayload = std::move(payload); }

    // The body is head followed by the tail's bytes.
    void setSharedBodyTail(QByteArray head, std::shared_ptr<const SharedBodyTail> tail)
    {
        m_head = std::move(head);
        m_tail = std::move(tail);
    }
    const std::shared_ptr<const SharedBodyTail>& sharedBodyTail() const { return m_tail; }

    // What toByteArray(allowCompression) writes, as far as it was made ahead; empty otherwise.
    QByteArray preparedPayload(bool allowCompression) const;

protected:
    PreparedPayload() = default;
    PreparedPayload(const PreparedPayload&) = default;
    PreparedPayload& operator=(const PreparedPayload&) = default;

private:
    QByteArray m_compressedPayload;
    QByteArray m_head;
    std::shared_ptr<const SharedBodyTail> m_tail;
};

} // namespace client_server_protocol
