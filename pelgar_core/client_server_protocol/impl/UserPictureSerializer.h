#pragma once

#include "UserPicture.h"

#include <QByteArray>

namespace client_server_protocol_impl {

// The byte form of a user picture: five items (empty for the null picture). The properties
// item is written empty and its content ignored on reading.
class UserPictureSerializer {
public:
    UserPictureSerializer() = delete;

    // False, logged, with the target left alone when the bytes do not read.
    static bool fromByteArray(const QByteArray& bytes, UserPicture* userPicture);
    static QByteArray toByteArray(const UserPicture& userPicture);
};

} // namespace client_server_protocol_impl
