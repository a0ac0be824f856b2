#pragma once

#include <QByteArray>

namespace client_server_protocol {

// The leading 16 bytes of the SHA-1 of a user session's id: how a UDP datagram names its
// session without carrying the id.
QByteArray userSessionIdHash(const QByteArray& userSessionId);

} // namespace client_server_protocol
