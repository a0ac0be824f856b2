#pragma once

#include <QString>

class UserEngine;

namespace initial_data_filler_impl {

// Stores an active account whose profile holds only the nickname, created and last modified at
// the given time; returns its id.
qint64 createFillerAccount(UserEngine* userEngine, const QString& userName, const QString& password, bool isAdmin,
    const QString& nickname, qint64 createdUtcMillis);

} // namespace initial_data_filler_impl
