#pragma once

#include <QByteArray>

// What restores saved sessions a slice at a time after a start (UserSessionPreserver): the pool
// asks it to restore the sessions a lookup may concern before answering, so that a client whose
// saved session waits its turn is not told it is unknown, and what ends or counts a user's
// sessions sees them all.
class UserSessionRestorer {
public:
    virtual ~UserSessionRestorer() = default;
    virtual void restoreUserSessionById(const QByteArray& userSessionId) = 0;
    virtual void restoreUserSessionByIdHash(const QByteArray& userSessionIdHash) = 0;
    virtual void restoreUserSessionsOfUser(qint64 userId) = 0;
    virtual void restoreAllUserSessions() = 0;
};
