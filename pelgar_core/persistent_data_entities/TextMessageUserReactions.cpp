#include "TextMessageUserReactions.h"

#include "ArgList.h"
#include "ArgReader.h"
#include "LogRateLimiter.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

namespace {

QString textOf(const TextMessageUserReactions::Group& group)
{
    return group.isEmpty() ? QString() : group.first().reactionUnicodeText();
}

// Removes the group's first entry of the user; false when it has none.
bool removeFirstEntryOf(TextMessageUserReactions::Group* group, qint64 userId)
{
    const auto it = std::find_if(
        group->begin(), group->end(), [userId](const UserReaction& reaction) { return reaction.userId() == userId; });
    if (it == group->end()) {
        return false;
    }
    group->erase(it);
    return true;
}

bool isEarlier(const UserReaction& a, const UserReaction& b)
{
    return a.reactedUtcMillis() < b.reactedUtcMillis();
}

} // namespace

void TextMessageUserReactions::setUserReaction(qint64 userId, const QString& text)
{
    if (userId < 0) {
        return;
    }
    if (text.isEmpty()) {
        for (Group& group : m_groups) {
            if (removeFirstEntryOf(&group, userId)) {
                normalize();
                return;
            }
        }
        return;
    }
    const UserReaction current = reactionOfUser(userId);
    if (current.isNull() || current.reactionUnicodeText() != text) {
        add(UserReaction(text, userId, QDateTime::currentMSecsSinceEpoch()));
    }
    normalize();
}

UserReaction TextMessageUserReactions::reactionOfUser(qint64 userId) const
{
    for (const Group& group : m_groups) {
        for (const UserReaction& reaction : group) {
            if (reaction.userId() == userId) {
                return reaction;
            }
        }
    }
    return UserReaction();
}

void TextMessageUserReactions::add(const UserReaction& reaction)
{
    const auto groupIt = std::find_if(m_groups.begin(), m_groups.end(),
        [&reaction](const Group& group) { return textOf(group) == reaction.reactionUnicodeText(); });
    if (groupIt == m_groups.end()) {
        m_groups.append(reaction.isNull() ? Group() : Group { reaction });
        return;
    }
    if (reaction.isNull()) {
        return;
    }
    Group& group = *groupIt;
    removeFirstEntryOf(&group, reaction.userId());
    // Before the first entry of the same or a later time: among equal times the newest comes first.
    const auto position = std::lower_bound(group.begin(), group.end(), reaction, isEarlier);
    group.insert(position, reaction);
}

void TextMessageUserReactions::normalize()
{
    m_groups.removeIf([](const Group& group) { return group.isEmpty(); });
    std::stable_sort(
        m_groups.begin(), m_groups.end(), [](const Group& a, const Group& b) { return a.size() > b.size(); });
}

QByteArray TextMessageUserReactions::toByteArray() const
{
    if (m_groups.isEmpty()) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt32(qint32(m_groups.size()));
    for (const Group& group : m_groups) {
        list.appendString(textOf(group));
        list.appendInt32(qint32(group.size()));
        for (const UserReaction& reaction : group) {
            list.appendInt64(reaction.userId());
            list.appendInt64(reaction.reactedUtcMillis());
        }
    }
    return list.toByteArray();
}

TextMessageUserReactions TextMessageUserReactions::fromByteArray(const QByteArray& bytes)
{
    TextMessageUserReactions result;
    if (bytes.isEmpty()) {
        return result;
    }
    ArgReader reader(bytes);
    // The counts come from storage or a client: nothing is reserved for them, and the
    // loops end at the first failed read.
    const qint32 groupCount = reader.readInt32();
    for (qint32 g = 0; g < groupCount && !reader.hasError(); ++g) {
        const QString text = reader.readString();
        const qint32 entryCount = reader.readInt32();
        Group group;
        for (qint32 e = 0; e < entryCount && !reader.hasError(); ++e) {
            const qint64 userId = reader.readInt64();
            const qint64 reactedUtcMillis = reader.readInt64();
            if (!reader.hasError()) {
                group.append(UserReaction(text, userId, reactedUtcMillis));
            }
        }
        if (reader.hasError()) {
            break;
        }
        group.removeIf([](const UserReaction& reaction) { return reaction.isNull(); });
        std::stable_sort(group.begin(), group.end(), isEarlier);
        result.m_groups.append(group);
    }
    if (reader.hasError()) {
        REDUV_LIMITED_CRITICAL().noquote() << reader.errorText();
        return TextMessageUserReactions();
    }
    return result;
}
