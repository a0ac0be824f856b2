#pragma once

#include "UserSessionSnapshotProperties.h"

// A stored session, from which the session is restored after a restart.
class UserSessionSnapshot {
public:
    UserSessionSnapshot() = default;
    UserSessionSnapshot(const QByteArray& userSessionId, qint64 userId, const UserSessionSnapshotProperties& properties,
        qint64 lastAccessedByClientUtcMillis);

    bool isNull() const { return m_isNull; }
    QByteArray userSessionId() const { return m_userSessionId; }
    qint64 userId() const { return m_userId; }
    UserSessionSnapshotProperties properties() const { return m_properties; }
    qint64 lastAccessedByClientUtcMillis() const { return m_lastAccessedByClientUtcMillis; }

private:
    bool m_isNull = true;
    // The raw session id bytes, as the server core and storage hold them.
    QByteArray m_userSessionId;
    qint64 m_userId = 0;
    UserSessionSnapshotProperties m_properties;
    qint64 m_lastAccessedByClientUtcMillis = 0;
};
