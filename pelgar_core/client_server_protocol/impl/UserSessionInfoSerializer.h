#pragma once

#include "UserSessionInfo.h"

#include <QByteArray>
#include <QList>

// The sessions of a user as the session messages carry them, in the order given.
using UserSessionInfoList = QList<UserSessionInfo>;

namespace client_server_protocol_impl {

// The byte form of session descriptions: four items per session (empty for the null one),
// a list as an ArgList of ByteArray items.
class UserSessionInfoSerializer {
public:
    UserSessionInfoSerializer() = delete;

    // False, logged, with the target left alone when the bytes do not read.
    static bool fromByteArray(const QByteArray& bytes, UserSessionInfo* userSessionInfo);
    static bool fromByteArray(const QByteArray& bytes, UserSessionInfoList* userSessionInfos);

    static QByteArray toByteArray(const UserSessionInfo& userSessionInfo);
    static QByteArray toByteArray(const UserSessionInfoList& userSessionInfos);
};

} // namespace client_server_protocol_impl
