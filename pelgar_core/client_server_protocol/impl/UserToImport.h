#pragma once

#include "FlatSet.h"
#include "UserProperties.h"
#include "UserStatus.h"

#include <QString>

// One user of an import request, with the plain password that the import hashes, the rooms
// to join and the public rooms to moderate.
struct UserToImport {
    bool isNull = true;
    QString userName;
    QString password;
    UserStatus status = UserStatus::Active;
    bool isAdmin = false;
    UserProperties properties;
    FlatSet<qint64> roomIds;
    FlatSet<qint64> moderatedRoomIds;

    // The password by its length only.
    QString toString() const;
};
