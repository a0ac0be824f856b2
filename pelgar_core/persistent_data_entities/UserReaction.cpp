/*
 * Decides when a reaction counts as null and when two are equal.
 */
#include "UserReaction.h"

UserReaction::UserReaction(const QString& reactionUnicodeText, qint64 userId, qint64 reactedUtcMillis)
    : m_reactionUnicodeText(reactionUnicodeText)
    , m_userId(userId)
    , m_reactedUtcMillis(reactedUtcMillis)
{
}

bool UserReaction::isNull() const
{
    // A text that is empty but not null does not count, nor does user id 0.
    return m_reactionUnicodeText.isNull() || m_userId < 0;
}

bool UserReaction::operator==(const UserReaction& other) const
{
    // Null reactions must be settled first, since their members may differ: user ids -1 and -2
    // still compare equal.
    if (isNull() || other.isNull()) {
        return isNull() && other.isNull();
    }
    return m_reactionUnicodeText == other.m_reactionUnicodeText && m_userId == other.m_userId
        && m_reactedUtcMillis == other.m_reactedUtcMillis;
}
