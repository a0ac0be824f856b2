/*
 * Checks how reactions to a message are grouped by text, ordered by time, edited per user and
 * stored as bytes. The tests fill a TextMessageUserReactions either through setUserReaction, which
 * stamps the current time, or through add, which takes a finished UserReaction with a fixed time.
 * The helper layout then flattens the groups into texts and user ids, so one comparison covers
 * group order, entry order and empty groups. The byte tests write their input item by item with
 * ArgList, and LogCapture shows what the reader logged.
 */
#include "TextMessageUserReactions.h"

#include "ArgList.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <QDateTime>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const QString kThumb = QStringLiteral("\U0001F44D");
const QString kHeart = QStringLiteral("\u2764");

// Each group as its text and the user ids of its entries, in order.
QList<QPair<QString, QList<qint64>>> layout(const TextMessageUserReactions& reactions)
{
    QList<QPair<QString, QList<qint64>>> result;
    for (const TextMessageUserReactions::Group& group : reactions.groups()) {
        QList<qint64> userIds;
        for (const UserReaction& reaction : group) {
            // Every test that calls layout also checks here that a group holds a single text.
            EXPECT_EQ(reaction.reactionUnicodeText(), group.first().reactionUnicodeText());
            userIds.append(reaction.userId());
        }
        // An empty group has no entry to take a text from, so it shows as a null QString with no
        // ids.
        result.append({ group.isEmpty() ? QString() : group.first().reactionUnicodeText(), userIds });
    }
    return result;
}

using Layout = QList<QPair<QString, QList<qint64>>>;

// A negative user id or a null text makes a reaction null. An empty text that is not null, with
// user id 0, is still a real reaction.
TEST(UserReactionTest, NullReactionsAreEqualWhateverTheirMembers)
{
    EXPECT_TRUE(UserReaction().isNull());
    EXPECT_EQ(UserReaction().userId(), -1);
    EXPECT_TRUE(UserReaction(kThumb, -2, 5).isNull());
    EXPECT_TRUE(UserReaction(QString(), 3, 5).isNull());
    EXPECT_FALSE(UserReaction(QStringLiteral(""), 0, 0).isNull());
    // One is null by its user id, the other by its text, and they are equal although text, user
    // and time all differ.
    EXPECT_EQ(UserReaction(kThumb, -2, 5), UserReaction(QString(), 3, 9));
    EXPECT_NE(UserReaction(), UserReaction(kThumb, 0, 0));
    // Between real reactions the time counts, and so does the case of the text.
    EXPECT_NE(UserReaction(kThumb, 1, 5), UserReaction(kThumb, 1, 6));
    EXPECT_NE(UserReaction(QStringLiteral("a"), 1, 5), UserReaction(QStringLiteral("A"), 1, 5));
}

TEST(TextMessageUserReactionsTest, SetUserReactionStampsReplacesAndTakesBack)
{
    TextMessageUserReactions reactions;
    // The stamp comes from the system clock, so it is checked to lie between a reading before the
    // call and one after it.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    reactions.setUserReaction(7, kThumb);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(layout(reactions), (Layout { { kThumb, { 7 } } }));
    const UserReaction first = reactions.reactionOfUser(7);
    EXPECT_GE(first.reactedUtcMillis(), before);
    EXPECT_LE(first.reactedUtcMillis(), after);

    // The same reaction again keeps its time.
    const TextMessageUserReactions once = reactions;
    reactions.setUserReaction(7, kThumb);
    EXPECT_EQ(reactions, once);

    // Another text adds a second group and leaves the first entry in place.
    reactions.setUserReaction(7, kHeart);
    EXPECT_EQ(layout(reactions), (Layout { { kThumb, { 7 } }, { kHeart, { 7 } } }));
    // The user now has two entries, and the lookup returns the one in the earlier group.
    EXPECT_EQ(reactions.reactionOfUser(7).reactionUnicodeText(), kThumb);

    // An empty text takes back only the first entry found, null or not.
    reactions.setUserReaction(7, QStringLiteral(""));
    EXPECT_EQ(layout(reactions), (Layout { { kHeart, { 7 } } }));
    // The group disappears with its last entry, so no empty group is left behind.
    reactions.setUserReaction(7, QString());
    EXPECT_TRUE(reactions.groups().isEmpty());
    EXPECT_TRUE(reactions.reactionOfUser(7).isNull());
}

TEST(TextMessageUserReactionsTest, GroupsRunFromTheMostEntriesKeepingTies)
{
    // Reactions within one millisecond come newest first, so only the users of each group
    // are compared here, not their order.
    const auto usersByGroup = [](const TextMessageUserReactions& reactions) {
        Layout result = layout(reactions);
        for (auto& group : result) {
            std::sort(group.second.begin(), group.second.end());
        }
        return result;
    };
    TextMessageUserReactions reactions;
    reactions.setUserReaction(1, kThumb);
    reactions.setUserReaction(2, kThumb);
    reactions.setUserReaction(3, kHeart);
    EXPECT_EQ(usersByGroup(reactions), (Layout { { kThumb, { 1, 2 } }, { kHeart, { 3 } } }));
    // Two against two is a tie, so the heart group stays behind the thumb group that was already
    // first.
    reactions.setUserReaction(4, kHeart);
    EXPECT_EQ(usersByGroup(reactions), (Layout { { kThumb, { 1, 2 } }, { kHeart, { 3, 4 } } }));
    // Three against two moves the heart group to the front.
    reactions.setUserReaction(5, kHeart);
    EXPECT_EQ(usersByGroup(reactions), (Layout { { kHeart, { 3, 4, 5 } }, { kThumb, { 1, 2 } } }));
}

TEST(TextMessageUserReactionsTest, IgnoredCallsChangeNothingNotEvenTheOrder)
{
    // Built with add alone, so the groups are not in count order.
    TextMessageUserReactions reactions;
    // The heart group has one entry and stands before the thumb group with two. A call that sorted
    // by count would swap them, which the comparisons below would show.
    reactions.add(UserReaction(kHeart, 3, 10));
    reactions.add(UserReaction(kThumb, 1, 10));
    reactions.add(UserReaction(kThumb, 2, 11));
    const TextMessageUserReactions before = reactions;

    // A negative user id is ignored with or without a text, and user 99 has no reaction to take
    // back.
    reactions.setUserReaction(-1, kThumb);
    reactions.setUserReaction(-1, QString());
    reactions.setUserReaction(99, QString());
    EXPECT_EQ(reactions, before);
    EXPECT_EQ(layout(reactions), (Layout { { kHeart, { 3 } }, { kThumb, { 1, 2 } } }));
}

TEST(TextMessageUserReactionsTest, AddKeepsTimeOrderAndOneEntryPerUser)
{
    TextMessageUserReactions reactions;
    // Entries run from the oldest. The first two adds give 2, 1; user 3 at the equal time 20 goes
    // before user 1, giving 2, 3, 1; then user 2 leaves time 10 for time 30, giving 3, 1, 2.
    reactions.add(UserReaction(kThumb, 1, 20));
    reactions.add(UserReaction(kThumb, 2, 10));
    reactions.add(UserReaction(kThumb, 3, 20)); // equal time: the newest insert comes first
    reactions.add(UserReaction(kThumb, 2, 30)); // the same user moves to its new time
    EXPECT_EQ(layout(reactions), (Layout { { kThumb, { 3, 1, 2 } } }));
    EXPECT_EQ(reactions.reactionOfUser(2).reactedUtcMillis(), 30);

    // A null reaction of a new text leaves an empty group for normalize to drop.
    reactions.add(UserReaction(kHeart, -1, 0));
    EXPECT_EQ(layout(reactions), (Layout { { kThumb, { 3, 1, 2 } }, { QString(), {} } }));
    reactions.normalize();
    EXPECT_EQ(layout(reactions), (Layout { { kThumb, { 3, 1, 2 } } }));
}

// Appends one stored group: its text, the number of entries, then a user id and a time for each
// entry, so n entries take 2 + 2n items. The list comes in by value and is returned, which lets
// calls be nested to write several groups.
ArgList groupItems(const QString& text, const QList<QPair<qint64, qint64>>& entries, ArgList list = ArgList())
{
    list.appendString(text);
    list.appendInt32(qint32(entries.size()));
    for (const auto& [userId, time] : entries) {
        list.appendInt64(userId);
        list.appendInt64(time);
    }
    return list;
}

// Starts the stored form with the number of groups. It is not tied to the groups appended later,
// so a test can announce more than it writes.
ArgList countItem(qint32 count)
{
    ArgList list;
    list.appendInt32(count);
    return list;
}

TEST(TextMessageUserReactionsTest, ByteFormRoundTrips)
{
    // No groups are stored as no bytes at all, not as a count of zero.
    EXPECT_TRUE(TextMessageUserReactions().toByteArray().isEmpty());

    TextMessageUserReactions reactions;
    reactions.add(UserReaction(kThumb, 4, 100));
    reactions.add(UserReaction(kThumb, 9, 50));
    // Added at times 100 and 50, the entries are written in time order, user 9 first.
    EXPECT_EQ(reactions.toByteArray(), groupItems(kThumb, { { 9, 50 }, { 4, 100 } }, countItem(1)).toByteArray());

    reactions.add(UserReaction(kHeart, 4, 70));
    LogCapture log;
    EXPECT_EQ(TextMessageUserReactions::fromByteArray(reactions.toByteArray()), reactions);
    EXPECT_TRUE(TextMessageUserReactions::fromByteArray(QByteArray()).groups().isEmpty());
    EXPECT_EQ(log.count(), 0);
}

TEST(TextMessageUserReactionsTest, ReaderCleansEachStoredGroupAndKeepsTheRest)
{
    ArgList list = countItem(3);
    // By time this gives -4, 6, 5, 5, and dropping the negative id leaves 6, 5, 5. Unlike add, the
    // reader does not merge the two entries of user 5.
    list = groupItems(kThumb, { { 5, 30 }, { -4, 10 }, { 6, 20 }, { 5, 20 } }, list);
    list = groupItems(kHeart, {}, list);
    list = groupItems(QStringLiteral("x"), { { 1, 1 } }, list);
    LogCapture log;
    const TextMessageUserReactions read = TextMessageUserReactions::fromByteArray(list.toByteArray());
    EXPECT_EQ(log.count(), 0);
    // Sorted by time with ties in stored order, the negative user dropped, the repeated user
    // and the empty group kept, and no count order imposed.
    EXPECT_EQ(layout(read), (Layout { { kThumb, { 6, 5, 5 } }, { QString(), {} }, { QStringLiteral("x"), { 1 } } }));
    EXPECT_EQ(read.groups().at(0).at(0).reactedUtcMillis(), 20);
    EXPECT_EQ(read.groups().at(0).at(2).reactedUtcMillis(), 30);

    // A negative group count reads as no groups, silently, even though a whole group follows it.
    EXPECT_TRUE(TextMessageUserReactions::fromByteArray(groupItems(kThumb, { { 1, 1 } }, countItem(-1)).toByteArray())
                    .groups()
                    .isEmpty());
    EXPECT_EQ(log.count(), 0);
}

TEST(TextMessageUserReactionsTest, DamagedBytesGiveNoGroupsAndOneLine)
{
    // The items are group count, text, entry count, user id and time, at indexes 0 to 4. Removing
    // the last one makes the read of the time fail at index 4.
    ArgList truncatedEntry = groupItems(kThumb, { { 1, 10 } }, countItem(1));
    truncatedEntry.removeLast();
    // The first case announces three groups but holds two: 1 + 4 + 4 items fill indexes 0 to 8, so
    // the third text is missing at index 9. The two complete groups before it are given up as
    // well.
    const struct {
        QByteArray bytes;
        QString logText;
    } cases[] = {
        { groupItems(kHeart, { { 2, 2 } }, groupItems(kThumb, { { 1, 1 } }, countItem(3))).toByteArray(),
            "Cannot read QString by index 9" },
        { truncatedEntry.toByteArray(), "Cannot read qint64 by index 4" },
        { QByteArray("\xFF\x01", 2), "Cannot create ArgList from QByteArray" },
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_TRUE(TextMessageUserReactions::fromByteArray(c.bytes).groups().isEmpty()) << c.logText.toStdString();
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { c.logText });
    }
}

} // namespace
