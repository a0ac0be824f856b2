#pragma once

#include "UserReaction.h"

#include <QByteArray>
#include <QList>

// All reactions to one text message, grouped by reaction text. Within a group each user
// has at most one entry, in ascending reaction time; after setUserReaction no group is
// empty and the groups run from the most entries to the fewest.
class TextMessageUserReactions {
public:
    using Group = QList<UserReaction>;

    TextMessageUserReactions() = default;

    const QList<Group>& groups() const { return m_groups; }

    // An empty text takes back the user's first reaction; a negative user id is ignored.
    void setUserReaction(qint64 userId, const QString& text);
    // The user's first entry in group order, or the null reaction.
    UserReaction reactionOfUser(qint64 userId) const;
    void add(const UserReaction& reaction);
    // Drops empty groups and sorts by descending entry count, keeping the order of ties.
    void normalize();

    // No groups are the empty byte array.
    QByteArray toByteArray() const;
    // Each stored group is cleaned of null entries and sorted by time; unreadable bytes
    // are logged and give no groups at all.
    static TextMessageUserReactions fromByteArray(const QByteArray& bytes);

    bool operator==(const TextMessageUserReactions& other) const = default;

private:
    QList<Group> m_groups;
};
