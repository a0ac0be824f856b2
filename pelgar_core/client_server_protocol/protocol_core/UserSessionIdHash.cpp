/*
 * Cuts the 20-byte SHA-1 digest to 16 bytes; an empty id also gives 16.
 */
#include "UserSessionIdHash.h"

#include <QCryptographicHash>

namespace client_server_protocol {

QByteArray userSessionIdHash(const QByteArray& userSessionId)
{
    return QCryptographicHash::hash(userSessionId, QCryptographicHash::Sha1).left(16);
}

} // namespace client_server_protocol
