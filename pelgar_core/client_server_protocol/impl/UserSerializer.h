#pragma once

#include "User.h"

#include <QByteArray>
#include <QList>

namespace client_server_protocol_impl {

// The byte form of user records: eight items per user (empty for the null user), a list as
// an ArgList of ByteArray items. The password hash travels as the record holds it: a sender
// that must not disclose it clears it first.
class UserSerializer {
public:
    UserSerializer() = delete;

    // False, logged, with the target left alone when the bytes do not read.
    static bool fromByteArray(const QByteArray& bytes, User* user);
    static bool fromByteArray(const QByteArray& bytes, QList<User>* users);

    static QByteArray toByteArray(const User& user);
    static QByteArray toByteArray(const QList<User>& users);
};

} // namespace client_server_protocol_impl
