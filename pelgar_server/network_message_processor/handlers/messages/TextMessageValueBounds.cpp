/*
 * Checks the text, reactions, issue assignees and replied-to id of a message and answers with a
 * refusal text, where an empty string means nothing is refused. Nothing is stored or changed here,
 * and a check that joins several returns the first refusal it meets. Counts are checked before
 * users are looked up, so an oversized list costs no look-up. Where an earlier state is passed in,
 * what it already held is spared some of the checks, so that old values do not block an unrelated
 * edit.
 */
#include "handlers/messages/TextMessageValueBounds.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "ReadRoomContentPermissionWatcher.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageUserReactions.h"
#include "UserEngine.h"
#include "UserSet.h"
#include "UserValueBounds.h"

#include <QHash>
#include <QSet>

namespace network_message_processor_impl::text_message_bounds {

namespace {

// The first of the ids that names no user, or -1 when all do; one look-up for all of them.
qint64 firstUnknownUserId(const QSet<qint64>& userIds, UserEngine* users)
{
    // With no ids the user engine is not asked at all.
    if (userIds.isEmpty()) {
        return -1;
    }
    const QList<qint64> found = users->usersByUserIds(userIds.values()).userIds();
    const QSet<qint64> known(found.begin(), found.end());
    // A QSet has no fixed order, so with several unknown ids any one of them may be the one
    // reported.
    for (const qint64 userId : userIds) {
        if (!known.contains(userId)) {
            return userId;
        }
    }
    return -1;
}

qsizetype reactionCountOf(const TextMessageUserReactions& reactions, qint64 userId)
{
    qsizetype count = 0;
    for (const TextMessageUserReactions::Group& group : reactions.groups()) {
        for (const UserReaction& reaction : group) {
            count += reaction.userId() == userId ? 1 : 0;
        }
    }
    return count;
}

// Of all users.
qsizetype reactionCountOf(const TextMessageUserReactions& reactions)
{
    qsizetype count = 0;
    for (const TextMessageUserReactions::Group& group : reactions.groups()) {
        count += group.size();
    }
    return count;
}

const QString& reactionsOfOneUserText()
{
    static const QString text = QStringLiteral("reactions of one user on one message");
    return text;
}

} // namespace

QString textRefusal(const QString& text)
{
    return user_value_bounds::textRefusal(
        QStringLiteral("Message text"), text, user_value_bounds::kMaxTextMessageLength);
}

QString reactionTextRefusal(const QString& text)
{
    return user_value_bounds::textRefusal(QStringLiteral("Reaction"), text, user_value_bounds::kMaxReactionLength);
}

QString assigneesRefusal(const QList<qint64>& assignees, const QList<qint64>& kept, UserEngine* users)
{
    // The list is counted as given: repeated ids count each time, and so do assignees that were
    // there before.
    const QString tooMany = user_value_bounds::countRefusal(
        QStringLiteral("issue assignees"), assignees.size(), user_value_bounds::kMaxIssueAssignees);
    if (!tooMany.isEmpty()) {
        return tooMany;
    }
    // Only newly added assignees must exist. With assignees 3, 5, 9 and kept 3, 5, only 9 is
    // looked up, so an old assignee who is no longer a user does not block the change.
    QSet<qint64> added(assignees.begin(), assignees.end());
    for (const qint64 userId : kept) {
        added.remove(userId);
    }
    const qint64 unknown = firstUnknownUserId(added, users);
    return unknown == -1 ? QString() : QStringLiteral("Issue assignee %1 is not an existing user.").arg(unknown);
}

QString newPropertiesRefusal(const TextMessageProperties& properties, UserEngine* users)
{
    // Nothing is passed as kept, so every assignee is looked up.
    const QString assignees = assigneesRefusal(properties.issueAssignees(), {}, users);
    if (!assignees.isEmpty()) {
        return assignees;
    }
    QHash<qint64, qsizetype> countByUserId;
    for (const TextMessageUserReactions::Group& group : properties.textMessageUserReactions().groups()) {
        for (const UserReaction& reaction : group) {
            const QString text = reactionTextRefusal(reaction.reactionUnicodeText());
            if (!text.isEmpty()) {
                return text;
            }
            // A user's first reaction creates the entry at zero. The tally runs across all groups
            // and stops at the first reaction over the bound, so the refusal is given the bound
            // plus one, not the user's full total.
            qsizetype& count = countByUserId[reaction.userId()];
            if (++count > user_value_bounds::kMaxReactionsOfOneUser) {
                return user_value_bounds::countRefusal(
                    reactionsOfOneUserText(), count, user_value_bounds::kMaxReactionsOfOneUser);
            }
        }
    }
    const QList<qint64> reacting = countByUserId.keys();
    const qint64 unknown = firstUnknownUserId(QSet<qint64>(reacting.begin(), reacting.end()), users);
    return unknown == -1 ? QString() : QStringLiteral("Reacting user %1 is not an existing user.").arg(unknown);
}

QString userReactionsRefusal(
    const TextMessageUserReactions& before, const TextMessageUserReactions& after, qint64 userId)
{
    const qsizetype count = reactionCountOf(after, userId);
    // Only growth is checked: going from 12 reactions to 11 passes whatever the bound, so a user
    // already over it can still take reactions away.
    if (count > reactionCountOf(before, userId)) {
        const QString ofUser = user_value_bounds::countRefusal(
            reactionsOfOneUserText(), count, user_value_bounds::kMaxReactionsOfOneUser);
        if (!ofUser.isEmpty()) {
            return ofUser;
        }
    }
    // Each group counts as one different reaction; replacing one with another leaves the number
    // equal and passes.
    const qsizetype texts = after.groups().size();
    if (texts > before.groups().size()) {
        const QString different = user_value_bounds::countRefusal(QStringLiteral("different reactions on one message"),
            texts, user_value_bounds::kMaxReactionTextsPerMessage);
        if (!different.isEmpty()) {
            return different;
        }
    }
    const qsizetype all = reactionCountOf(after);
    return all > reactionCountOf(before) ? user_value_bounds::countRefusal(
               QStringLiteral("reactions on one message"), all, user_value_bounds::kMaxReactionsPerMessage)
                                         : QString();
}

QString repliedToRefusal(qint64 repliedToTextMessageId, qint64 userId, Engine* engine)
{
    // An id below 1 means the message replies to nothing, which is accepted without a look-up.
    if (repliedToTextMessageId < 1) {
        return QString();
    }
    const TextMessage repliedTo = engine->textMessageEngine()->textMessageByTextMessageId(repliedToTextMessageId);
    // The null test comes first, so permission is asked only for a message that was found. A
    // missing message and an unreadable one get the same refusal, which does not tell the user
    // that the message exists.
    const bool isReadable = !repliedTo.isNull()
        && ReadRoomContentPermissionWatcher(repliedTo.roomId(), userId, engine, nullptr).permission().isGranted();
    return isReadable ? QString() : EngineErrors::textMessageNotFound(repliedToTextMessageId);
}

} // namespace network_message_processor_impl::text_message_bounds
