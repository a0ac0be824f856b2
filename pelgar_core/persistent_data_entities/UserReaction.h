#pragma once

#include <QString>

// One user's reaction to a text message, as a rule one emoji.
class UserReaction {
public:
    // The null reaction: null text, user id -1, time 0.
    UserReaction() = default;
    UserReaction(const QString& reactionUnicodeText, qint64 userId, qint64 reactedUtcMillis);

    // A null text or a negative user id.
    bool isNull() const;
    QString reactionUnicodeText() const { return m_reactionUnicodeText; }
    qint64 userId() const { return m_userId; }
    qint64 reactedUtcMillis() const { return m_reactedUtcMillis; }

    // Two null reactions are equal whatever their members.
    bool operator==(const UserReaction& other) const;

private:
    QString m_reactionUnicodeText;
    qint64 m_userId = -1;
    qint64 m_reactedUtcMillis = 0;
};
