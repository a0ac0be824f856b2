#pragma once

#include "UserToImport.h"

#include <QByteArray>
#include <QList>

namespace client_server_protocol_impl {

// The byte form of the users of an import request: seven items per user (empty for the null
// user), the list as an ArgList of ByteArray items. Its readers log nothing.
class UserToImportSerializer {
public:
    UserToImportSerializer() = delete;

    // False, with the target left alone, when an item is missing or of another type (bytes
    // that are no ArgList included).
    static bool fromByteArray(const QByteArray& bytes, UserToImport* userToImport);
    // Lenient as the clients expect: bytes that are no ArgList are the empty list, and an
    // item that is no ByteArray adds a null user and ends the list; only a user whose bytes
    // do not read fails it.
    static bool fromByteArray(const QByteArray& bytes, QList<UserToImport>* usersToImport);

    static QByteArray toByteArray(const UserToImport& userToImport);
    static QByteArray toByteArray(const QList<UserToImport>& usersToImport);
};

} // namespace client_server_protocol_impl
