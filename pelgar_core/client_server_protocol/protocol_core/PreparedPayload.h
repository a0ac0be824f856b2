#pragma once

#include <QByteArray>

#include <utility>

namespace client_server_protocol {

// Beside a message class: its compressed payload (toByteArray(true)) made ahead, on a pool
// thread, so that the connection's thread that sends a large answer only copies it. Empty when
// not made.
class PreparedPayload {
public:
    virtual ~PreparedPayload() = default;

    const QByteArray& preparedCompressedPayload() const { return m_compressedPayload; }
    void setPreparedCompressedPayload(QByteArray payload) { m_compressedPayload = std::move(payload); }

protected:
    PreparedPayload() = default;
    PreparedPayload(const PreparedPayload&) = default;
    PreparedPayload& operator=(const PreparedPayload&) = default;

private:
    QByteArray m_compressedPayload;
};

} // namespace client_server_protocol
