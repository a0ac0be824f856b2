/*
 * Checks the value behaviour of a single text message and the ordering of a set of them, without
 * storage or network. Most tests start from one fixed sample message, alter a copy or rebuild it
 * with other ids, and compare the result through accessors, the two kinds of comparison or the
 * printed form. Null messages are kept apart from messages whose members are all zero or empty,
 * and the set tests rely on iteration running in id order.
 */
#include "TextMessageSet.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// The user, room and time values differ from one another, so a swapped constructor argument or
// getter shows up in the expected texts. Two readers and an edit time are preset because the test
// of markModifiedBy needs something to be dropped and something to survive.
TextMessage message(qint64 id, const QString& text = QStringLiteral("hello"))
{
    TextMessageProperties properties;
    properties.setTextMessageReadTimestamps({ { 2, 40 }, { 5, 50 } });
    properties.setLastEditedUtcMillis(30);
    return TextMessage(id, 3, 4, 0, TextMessageType::Issue, TextMarkupType::TextMarkdown, text, properties, 10, 20);
}

// Keeps the iteration order of the set, so comparing the result with a list checks order and
// duplicates as well as content.
QList<qint64> idsOf(const TextMessageSet& set)
{
    QList<qint64> ids;
    for (const TextMessage& textMessage : set) {
        ids.append(textMessage.textMessageId());
    }
    return ids;
}

TEST(TextMessageTest, NullMessageAndTextForm)
{
    const TextMessage null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.textMessageType(), TextMessageType::Regular);
    EXPECT_EQ(null.textMarkupType(), TextMarkupType::TextPlain);
    EXPECT_EQ(null.properties(), TextMessageProperties());
    EXPECT_EQ(null.toString(), QStringLiteral("TextMessage[Null]"));

    // Null is a state of its own and is not derived from the values: passing zeros and empty
    // members to the full constructor still gives a message that is not null.
    EXPECT_FALSE(TextMessage(
        0, 0, 0, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QString(), TextMessageProperties(), 0, 0)
                     .isNull());
    // The text holds a comma and an equals sign on purpose: toString puts it in unescaped, so the
    // printed form is for reading and cannot be split back into members reliably.
    EXPECT_EQ(message(9, QStringLiteral("a, b=c")).toString(),
        QStringLiteral("TextMessage[m_textMessageId=9, m_userId=3, m_roomId=4, m_parentTextMessageId=0, "
                       "m_textMessageType.name()=Issue, m_textMarkupType.name()=TextMarkdown, m_text=a, b=c, "
                       "m_properties=TextMessageProperties[m_priority.name()=Normal, m_lastEditedUtcMillis=30, "
                       "m_textMessageReadTimestamps=TextMessageReadTimestamps[2:40, 5:50], m_issueType.name()=Task, "
                       "m_issueStatus.name()=Backlog, m_issueAssignees={}, "
                       "m_dateTimeDuration.toDebugString()=DateTimeDuration[Null], m_repliedToTextMessageId=-1], "
                       "m_createdUtcMillis=10, m_lastModifiedUtcMillis=20]"));
}

TEST(TextMessageTest, MarkModifiedByLeavesTheModifierAsTheOnlyReader)
{
    TextMessage textMessage = message(1);
    // The clock is read on both sides of the call because the method takes the current time
    // itself; the stored time can only be checked against these bounds.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    textMessage.markModifiedBy(7);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    EXPECT_GE(textMessage.lastModifiedUtcMillis(), before);
    EXPECT_LE(textMessage.lastModifiedUtcMillis(), after);
    // Readers 2 and 5 of the sample are gone, and user 7 is entered with exactly the new
    // modification time. The edit and creation times stay at 30 and 10.
    EXPECT_EQ(textMessage.properties().textMessageReadTimestamps(),
        (TextMessageReadTimestamps { { 7, textMessage.lastModifiedUtcMillis() } }));
    EXPECT_EQ(textMessage.properties().lastEditedUtcMillis(), 30);
    EXPECT_EQ(textMessage.createdUtcMillis(), 10);
}

TEST(TextMessageTest, ParentIsOnlyAPositiveId)
{
    // Zero and negative ids both mean that there is no parent; 1 is the smallest id that counts as
    // one.
    const struct {
        qint64 parentId;
        bool hasParent;
    } cases[] = { { 0, false }, { -1, false }, { 1, true }, { 12, true } };
    for (const auto& c : cases) {
        const TextMessage reply(5, 1, 1, c.parentId, TextMessageType::Regular, TextMarkupType::TextPlain, QString(),
            TextMessageProperties(), 0, 0);
        EXPECT_EQ(reply.hasParentTextMessage(), c.hasParent) << c.parentId;
    }
}

TEST(TextMessageTest, KeysAndParentVersusEveryMember)
{
    const TextMessage original = message(1);
    const auto changed = [&original](const std::function<void(TextMessage*)>& change) {
        TextMessage copy = original;
        change(&copy);
        return copy;
    };
    // Ids are varied by building a whole new message, with the other arguments equal to those of
    // the sample, so one differing id is the sole cause of a mismatch.
    const auto withIds = [](qint64 id, qint64 userId, qint64 roomId, qint64 parentId) {
        return TextMessage(id, userId, roomId, parentId, TextMessageType::Issue, TextMarkupType::TextMarkdown,
            QStringLiteral("hello"), message(1).properties(), 10, 20);
    };
    // Each entry differs from the original in one respect. The flag tells whether
    // hasSameKeysAndParent still holds; the inequality operator must notice the difference in
    // either case, even a reaction nested inside the properties.
    const struct {
        const char* what;
        TextMessage other;
        bool sameKeys;
    } cases[] = {
        { "text", changed([](TextMessage* m) { m->setText(QStringLiteral("Hello")); }), true },
        { "type", changed([](TextMessage* m) { m->setTextMessageType(TextMessageType::Meeting); }), true },
        { "markup", changed([](TextMessage* m) { m->setTextMarkupType(TextMarkupType::TextCode); }), true },
        { "properties", changed([](TextMessage* m) { m->properties().setPriority(TextMessagePriority::Low); }), true },
        { "reactions", changed([](TextMessage* m) {
             m->properties().textMessageUserReactions().add(UserReaction(QStringLiteral("x"), 1, 1));
         }),
            true },
        { "modified time", changed([](TextMessage* m) { m->setLastModifiedUtcMillis(21); }), true },
        { "id", withIds(2, 3, 4, 0), false },
        { "author", withIds(1, 8, 4, 0), false },
        { "room", withIds(1, 3, 9, 0), false },
        { "parent", withIds(1, 3, 4, 6), false },
    };
    EXPECT_FALSE(original != message(1));
    EXPECT_TRUE(original.hasSameKeysAndParent(message(1)));
    for (const auto& c : cases) {
        EXPECT_EQ(original.hasSameKeysAndParent(c.other), c.sameKeys) << c.what;
        EXPECT_TRUE(original != c.other) << c.what;
    }

    const TextMessage zero(
        0, 0, 0, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QString(), TextMessageProperties(), 0, 0);
    // The null state counts for the inequality operator but not for the key comparison, which sees
    // the same zero ids on both sides.
    EXPECT_TRUE(TextMessage() != zero);
    EXPECT_TRUE(TextMessage().hasSameKeysAndParent(zero));
}

TEST(TextMessageTest, ValidEntityIdsArePositive)
{
    EXPECT_FALSE(isValidEntityId(0));
    EXPECT_FALSE(isValidEntityId(-1));
    EXPECT_FALSE(isValidEntityId(std::numeric_limits<qint64>::min()));
    EXPECT_TRUE(isValidEntityId(1));
    EXPECT_TRUE(isValidEntityId(std::numeric_limits<qint64>::max()));
}

TEST(TextMessageSetTest, OneMessagePerIdInIdOrder)
{
    // Id 5 comes twice and must end up as one entry. The later insert of id 5 replaces the text
    // and leaves the size at 3.
    TextMessageSet set(QList<TextMessage> { message(5), message(1), message(5, QStringLiteral("again")), message(3) });
    EXPECT_EQ(idsOf(set), (QList<qint64> { 1, 3, 5 }));

    set.insert(message(5, QStringLiteral("last")));
    EXPECT_EQ(set.size(), 3);
    EXPECT_EQ(set.value(5).text(), QStringLiteral("last"));
    set.insert(message(2));
    EXPECT_EQ(idsOf(set), (QList<qint64> { 1, 2, 3, 5 }));
    // Looking up an absent id gives a null message, so callers can test isNull instead of asking
    // for membership first.
    EXPECT_TRUE(set.value(4).isNull());

    const TextMessageSet single(message(8));
    EXPECT_EQ(idsOf(single), QList<qint64> { 8 });
}

TEST(TextMessageSetTest, PrintsEveryMessageInFull)
{
    EXPECT_EQ(TextMessageSet().toString(), QStringLiteral("TextMessageSet[]"));
    const TextMessageSet set(QList<TextMessage> { message(2), message(1) });
    EXPECT_EQ(
        set.toString(), QStringLiteral("TextMessageSet[%1, %2]").arg(message(1).toString(), message(2).toString()));
}

} // namespace
