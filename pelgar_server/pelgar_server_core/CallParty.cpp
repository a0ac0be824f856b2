/*
 * Keeps a user id and a session id exactly as given.
 */
#include "CallParty.h"

CallParty::CallParty(qint64 userId, const QByteArray& userSessionId)
    : m_userId(userId)
    , m_userSessionId(userSessionId)
{
}
