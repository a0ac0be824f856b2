// Reading and synchronising a room's messages and reporting what was read, as a user's
// session sends the requests.
#include "HandlerTestFixture.h"

#include "ArgList.h"
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "EntityPage.h"
#include "EntityPageList.h"
#include "LatestTextMessagesInRoomRequest.h"
#include "LatestTextMessagesInRoomResponse.h"
#include "LogCapture.h"
#include "SetTextMessagesReadTimestampsRequest.h"
#include "SetTextMessagesReadTimestampsResponse.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageIdToLastModifiedRequest.h"
#include "TextMessageIdToLastModifiedResponse.h"
#include "TextMessagePagesRequest.h"
#include "TextMessagePagesResponse.h"
#include "TextMessageSummaryChecksumsRequest.h"
#include "TextMessageSummaryChecksumsResponse.h"
#include "TextMessagesInRoomRequest.h"
#include "TextMessagesInRoomResponse.h"
#include "TextMessagesRequest.h"
#include "TextMessagesResponse.h"
#include "handlers/SyncAnswerBounds.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QtEndian>

#include <limits>
#include <memory>

namespace text_message_queries_test {

using namespace client_server_protocol;

constexpr qint64 kReader = 1;
constexpr qint64 kAuthor = 2;
// Both users are members; the reader is not in the foreign room.
constexpr qint64 kRoom = 10;
// The author alone belongs to this room. A message in it therefore shows what the reader must not
// see and, when the author asks, that it does exist.
constexpr qint64 kForeignRoom = 20;

// Keeps the iteration order of the set, which is by ascending id whatever order was asked for; the
// expected lists in the tests are written in that order.
QList<qint64> idsOf(const TextMessageSet& textMessages)
{
    QList<qint64> ids;
    for (const TextMessage& textMessage : textMessages) {
        ids.append(textMessage.textMessageId());
    }
    return ids;
}

// Gives one id per attachment, not per message: two files on message 9 yield 9 twice.
QList<qint64> messageIdsOf(const AttachmentSet& attachments)
{
    QList<qint64> ids;
    for (const Attachment& attachment : attachments) {
        ids.append(attachment.textMessageId());
    }
    return ids;
}

// Both ends are included, so range(11, 510) holds 500 ids. A last below first gives an empty list.
QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> ids;
    for (qint64 id = first; id <= last; ++id) {
        ids.append(id);
    }
    return ids;
}

// A page checksum as a client computes it: SHA-1 over id and last-modified time, each as
// 8 bytes little-endian, for every entry of the page.
QByteArray pageChecksum(const QList<std::pair<qint64, qint64>>& entries)
{
    // Each entry adds 16 bytes, the id first. For id 5 modified at 50 these are 05 and seven zero
    // bytes, then 32 (hexadecimal) and seven zero bytes. Another byte order or order of entries
    // gives a different digest.
    QByteArray bytes;
    for (const auto& [id, lastModified] : entries) {
        char field[8];
        qToLittleEndian<qint64>(id, field);
        bytes.append(field, 8);
        qToLittleEndian<qint64>(lastModified, field);
        bytes.append(field, 8);
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// A hash over the 20-byte page digests placed one after another. It depends on how the entries are
// split: twelve entries in pages of ten hash 40 bytes, in pages of one 240. Both sides therefore
// have to use the same page size.
QByteArray summaryChecksum(const QList<QByteArray>& pageChecksums)
{
    return QCryptographicHash::hash(pageChecksums.join(), QCryptographicHash::Sha1);
}

// The values of one EntityPage in a form that these tests can write as a literal, compare and
// print.
struct Page {
    qint64 first;
    qint64 last;
    QByteArray checksum;
};

QList<Page> pagesOf(const EntityPageList& pages)
{
    QList<Page> result;
    for (const EntityPage& page : pages) {
        result.append({ page.firstEntityId(), page.lastEntityId(), page.checksum() });
    }
    return result;
}

// Has to be in the namespace of Page, where the comparison of two QList<Page> and the googletest
// macros find it by argument-dependent lookup.
bool operator==(const Page& a, const Page& b)
{
    return a.first == b.first && a.last == b.last && a.checksum == b.checksum;
}

// The first 8 hexadecimal digits of the checksum are enough to tell two pages apart in a failure
// message.
void PrintTo(const Page& page, std::ostream* os)
{
    *os << '(' << page.first << ", " << page.last << ' ' << page.checksum.toHex().left(8).toStdString() << ')';
}

class TextMessageQueriesTest : public handler_test::HandlerTest {
protected:
    // The users are added before the rooms that list them. Tests that add messages call endTurn()
    // again themselves before they send requests.
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(kReader);
        addUser(kAuthor);
        addRoom(kRoom, { kReader, kAuthor });
        addRoom(kForeignRoom, { kAuthor });
        endTurn();
    }

    void addMessage(
        qint64 id, qint64 lastModified, qint64 roomId = kRoom, qint64 parentId = 0, const QString& text = QString())
    {
        // Creation and modification get the same time, and an empty text becomes "m" and the id,
        // for example "m5". The author writes every message, so the reader is never the sender.
        m_engine->textMessageEngine()->createTextMessage(TextMessage(id, kAuthor, roomId, parentId,
            TextMessageType::Regular, TextMarkupType::TextPlain, text.isEmpty() ? QStringLiteral("m%1").arg(id) : text,
            TextMessageProperties(), lastModified, lastModified));
        // A failed ASSERT leaves only this helper; the test goes on, with the failure recorded.
        ASSERT_FALSE(message(id).isNull()) << "message " << id;
    }

    TextMessage message(qint64 id) const { return m_engine->textMessageEngine()->textMessageByTextMessageId(id); }

    // Works on a copy and hands it back to the engine, since changing the copy alone would have no
    // effect on the stored message. The callers end the turn afterwards, before they ask again.
    void setLastModified(qint64 id, qint64 lastModified)
    {
        TextMessage changed = message(id);
        changed.setLastModifiedUtcMillis(lastModified);
        m_engine->textMessageEngine()->updateTextMessage(changed);
    }

    void addAttachment(qint64 textMessageId)
    {
        ASSERT_FALSE(m_engine->attachmentEngine()
                         ->createAttachmentForTextMessage(textMessageId, QStringLiteral("f.txt"), 10)
                         .isNull());
    }

    // The latest messages, or the main thread before its end or after its start.
    enum class PageKind { Latest, Previous, Next };
    // Sends one of three requests for the main thread or the latest messages of the room and
    // returns just the ids, so that a table can run the same expectation over all page kinds.
    QList<qint64> pageIds(PageKind kind, qint32 limit)
    {
        if (kind == PageKind::Latest) {
            // A boundary of 0 lies below every id in use, so nothing is cut off at the lower end.
            return idsOf(
                answer<LatestTextMessagesInRoomResponse>(LatestTextMessagesInRoomRequest(1, kRoom, 0, limit), kReader)
                    .textMessages());
        }
        // Next reads upwards from 0 and Previous downwards from 100000, which is above every id
        // that the tests using this helper store. The limit alone therefore decides how much comes
        // back.
        const bool isNext = kind == PageKind::Next;
        return idsOf(answer<TextMessagesInRoomResponse>(
            TextMessagesInRoomRequest(1, kRoom, 0, isNext ? 0 : 100000, limit,
                isNext ? TextMessagesInRoomRequest::Next : TextMessagesInRoomRequest::Previous),
            kReader)
                         .textMessages());
    }

    qint64 readTimeOf(qint64 id, qint64 userId) const
    {
        // -1 means that the user has no read time on the message. It cannot be mistaken for a
        // reported one: a negative time sent by a client is stored as the earliest allowed time.
        return message(id).properties().textMessageReadTimestamps().value(userId, -1);
    }
};

TEST_F(TextMessageQueriesTest, SummaryChecksumsCoverTheRequestersRoomsAtTheRequestedPageSizeTenByDefault)
{
    // The same twelve entries the room holds, kept so that the test can compute the expected
    // digests on its own.
    QList<std::pair<qint64, qint64>> entries;
    for (qint64 id = 1; id <= 12; ++id) {
        addMessage(id, 100 * id);
        entries.append({ id, 100 * id });
    }
    addMessage(13, 1300, kForeignRoom);
    addUser(3);
    endTurn();
    // Older clients send the request id alone.
    ArgList withoutPageSize;
    withoutPageSize.appendInt32(4);
    const TextMessageSummaryChecksumsRequest byDefault = TextMessageSummaryChecksumsRequest::fromArgs(withoutPageSize);
    // The short form must still be read as a valid request; otherwise the first row below would
    // test nothing.
    ASSERT_FALSE(byDefault.isNull());

    // Ten entries on the first page and the remaining two on the second, so the summary covers two
    // digests.
    const QByteArray pagesOfTen = summaryChecksum({ pageChecksum(entries.mid(0, 10)), pageChecksum(entries.mid(10)) });
    QList<QByteArray> single;
    for (const auto& entry : entries) {
        single.append(pageChecksum({ entry }));
    }
    struct Case {
        const char* name;
        TextMessageSummaryChecksumsRequest request;
        qint64 userId;
        QMap<qint64, QByteArray> expected;
    };
    // The reader's map has no entry for the foreign room, while the author, asking with 12 per
    // page, gets both rooms with one page each. A page size of 0 gives the same digest as 1. User
    // 3 is in no room and gets an empty map.
    const QList<Case> cases {
        { "no page size", byDefault, kReader, { { kRoom, pagesOfTen } } },
        { "ten", TextMessageSummaryChecksumsRequest(5, 10), kReader, { { kRoom, pagesOfTen } } },
        { "one", TextMessageSummaryChecksumsRequest(6, 1), kReader, { { kRoom, summaryChecksum(single) } } },
        { "zero as one", TextMessageSummaryChecksumsRequest(7, 0), kReader, { { kRoom, summaryChecksum(single) } } },
        { "two rooms", TextMessageSummaryChecksumsRequest(8, 12), kAuthor,
            { { kRoom, summaryChecksum({ pageChecksum(entries) }) },
                { kForeignRoom, summaryChecksum({ pageChecksum({ { 13, 1300 } }) }) } } },
        { "no rooms", TextMessageSummaryChecksumsRequest(9, 10), 3, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = answer<TextMessageSummaryChecksumsResponse>(c.request, c.userId);
        EXPECT_EQ(response.requestId(), c.request.requestId());
        EXPECT_EQ(response.roomIdToChecksumMap(), c.expected);
    }
}

TEST_F(TextMessageQueriesTest, PagesHoldTheRequestedNumberOfEntriesAtLeastOne)
{
    addMessage(5, 50);
    addMessage(8, 80);
    addMessage(9, 90);
    endTurn();
    const Page five { 5, 5, pageChecksum({ { 5, 50 } }) };
    const Page eight { 8, 8, pageChecksum({ { 8, 80 } }) };
    const Page nine { 9, 9, pageChecksum({ { 9, 90 } }) };
    // Pages count entries, not ids: with two per page the first runs from 5 to 8 although 6 and 7
    // do not exist. Its bounds are ids of existing messages.
    const Page fiveToEight { 5, 8, pageChecksum({ { 5, 50 }, { 8, 80 } }) };
    struct Case {
        qint32 perPage;
        qint64 roomId;
        QList<Page> expected;
    };
    // Sizes of 0 and -7 are read as 1 and give three pages. Room 999 does not exist and gives an
    // empty list without an error.
    const QList<Case> cases {
        { 1, kRoom, { five, eight, nine } },
        { 2, kRoom, { fiveToEight, nine } },
        { 0, kRoom, { five, eight, nine } },
        { -7, kRoom, { five, eight, nine } },
        { 10, 999, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "per page " << c.perPage << " room " << c.roomId);
        const auto response
            = answer<TextMessagePagesResponse>(TextMessagePagesRequest(3, c.roomId, c.perPage), kReader);
        EXPECT_EQ(response.requestId(), 3);
        EXPECT_FALSE(response.error().isError());
        EXPECT_EQ(response.roomId(), c.roomId);
        EXPECT_EQ(pagesOf(response.textMessagePages()), c.expected);
    }
}

// The synchronisation answers tell a user nothing of a room they may not read, as of a room that
// does not exist; a member gets the room's pages and entries.
TEST_F(TextMessageQueriesTest, PagesAndEntriesOfARoomAreOnlyForItsMembers)
{
    addMessage(3, 30, kForeignRoom);
    addMessage(4, 40, kForeignRoom);
    endTurn();
    // The author's row proves that the two messages are there, so the reader's zero is the result
    // of the membership and not of an empty room.
    const struct {
        qint64 userId;
        qsizetype count;
    } cases[] = { { kReader, 0 }, { kAuthor, 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "user " << c.userId);
        const auto pages = answer<TextMessagePagesResponse>(TextMessagePagesRequest(1, kForeignRoom, 1), c.userId);
        EXPECT_EQ(pages.roomId(), kForeignRoom);
        EXPECT_EQ(pages.textMessagePages().size(), c.count);
        const auto entries = answer<TextMessageIdToLastModifiedResponse>(
            TextMessageIdToLastModifiedRequest(2, kForeignRoom, EntityIdRange(0, 100)), c.userId);
        EXPECT_EQ(entries.roomId(), kForeignRoom);
        // The range is echoed even to the non-member, so an empty answer looks the same as one for
        // a range without messages.
        EXPECT_EQ(entries.requestedTextMessageIdRange(), EntityIdRange(0, 100));
        EXPECT_EQ(entries.textMessageIdToLastModifiedMap().size(), c.count);
    }
}

// However large the room and whatever the client asks, an answer stays far inside a frame:
// pages grow until they are few enough, and none holds more than one answer of entries; a range
// of more entries is answered from its start, narrowed to what it carries. Every message stays
// covered by a page.
TEST_F(TextMessageQueriesTest, ALargeRoomsPagesAndEntriesAreBounded)
{
    using network_message_processor_impl::kMaxIdToLastModifiedEntries;
    using network_message_processor_impl::kMaxTextMessagePages;
    // Chosen so that one entry per page would need more than twice the allowed number of pages.
    // The division below rounds up, so the size has to grow to at least three.
    const qint64 count = 2 * kMaxTextMessagePages + 500;
    QList<TextMessage> messages;
    for (qint64 id = 1; id <= count; ++id) {
        messages.append(TextMessage(id, kAuthor, kRoom, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
            QStringLiteral("m"), TextMessageProperties(), id, id));
    }
    // One bulk call instead of thousands of addMessage() calls. Each message is modified at a time
    // equal to its id.
    m_engine->textMessageEngine()->insertOrUpdateTextMessages(messages);
    endTurn();

    const struct {
        qint32 requested;
        qint64 perPage;
    } cases[] = {
        { 1, (count + kMaxTextMessagePages - 1) / kMaxTextMessagePages },
        { 10, 10 },
        { 5 * kMaxIdToLastModifiedEntries, kMaxIdToLastModifiedEntries },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "per page " << c.requested);
        const EntityPageList pages
            = answer<TextMessagePagesResponse>(TextMessagePagesRequest(1, kRoom, c.requested), kReader)
                  .textMessagePages();
        EXPECT_LE(pages.size(), kMaxTextMessagePages);
        // Fatal, together with the checks in the loop, because a wrong number of pages would
        // otherwise be followed by a long run of failures. The last page may be partly filled,
        // hence the rounding up.
        ASSERT_EQ(pages.size(), (count + c.perPage - 1) / c.perPage);
        qint64 next = 1;
        for (const EntityPage& page : pages) {
            // Each page has to start right after the previous one ended, which rules out gaps and
            // overlaps. The check after the loop then makes sure that the last page reached the
            // newest message.
            ASSERT_EQ(page.firstEntityId(), next);
            ASSERT_EQ(page.lastEntityId(), std::min(next + c.perPage - 1, count));
            next = page.lastEntityId() + 1;
        }
        EXPECT_EQ(next, count + 1);
    }

    const struct {
        EntityIdRange asked;
        EntityIdRange answered;
    } ranges[] = {
        { EntityIdRange(0, count), EntityIdRange(0, kMaxIdToLastModifiedEntries) },
        { EntityIdRange(count - kMaxIdToLastModifiedEntries + 1, count + 5),
            EntityIdRange(count - kMaxIdToLastModifiedEntries + 1, count + 5) },
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.asked.toString().toStdString());
        const auto response = answer<TextMessageIdToLastModifiedResponse>(
            TextMessageIdToLastModifiedRequest(2, kRoom, r.asked), kReader);
        EXPECT_EQ(response.requestedTextMessageIdRange(), r.answered);
        const QMap<qint64, qint64>& entries = response.textMessageIdToLastModifiedMap();
        ASSERT_EQ(entries.size(), kMaxIdToLastModifiedEntries);
        // Id 0 holds no message, so the first range begins with entry 1. In the same way the last
        // key is the newest message when the range reaches beyond it.
        EXPECT_EQ(entries.firstKey(), std::max<qint64>(r.asked.firstEntityId(), 1));
        EXPECT_EQ(entries.lastKey(), std::min(r.answered.lastEntityId(), count));
    }
}

TEST_F(TextMessageQueriesTest, AModificationTimeChangesItsPageItsSummaryAndItsEntry)
{
    addMessage(5, 50);
    addMessage(8, 80);
    addMessage(9, 90);
    endTurn();
    // These three lambdas send their request anew at each call, so calling them before and after
    // the change compares two answers. Pages and summary use the same size of 2; otherwise the
    // summary could not be recomputed from the pages.
    auto pages = [this] {
        return pagesOf(
            answer<TextMessagePagesResponse>(TextMessagePagesRequest(1, kRoom, 2), kReader).textMessagePages());
    };
    auto summary = [this] {
        return answer<TextMessageSummaryChecksumsResponse>(TextMessageSummaryChecksumsRequest(2, 2), kReader)
            .roomIdToChecksumMap()
            .value(kRoom);
    };
    auto entries = [this] {
        const auto response = answer<TextMessageIdToLastModifiedResponse>(
            TextMessageIdToLastModifiedRequest(3, kRoom, EntityIdRange(6, 9)), kReader);
        EXPECT_EQ(response.roomId(), kRoom);
        EXPECT_EQ(response.requestedTextMessageIdRange(), EntityIdRange(6, 9));
        return response.textMessageIdToLastModifiedMap();
    };
    const QList<Page> pagesBefore = pages();
    const QByteArray summaryBefore = summary();
    // The range 6 to 9 leaves out message 5 and takes in both ends that exist, so 9 is included.
    EXPECT_EQ(entries(), (QMap<qint64, qint64> { { 8, 80 }, { 9, 90 } }));

    setLastModified(8, 85);
    endTurn();
    const QList<Page> pagesAfter = pages();
    ASSERT_EQ(pagesAfter.size(), 2);
    EXPECT_EQ(pagesAfter.at(0), (Page { 5, 8, pageChecksum({ { 5, 50 }, { 8, 85 } }) }));
    EXPECT_NE(pagesAfter.at(0), pagesBefore.at(0));
    // The page of message 9 keeps its checksum. A client comparing the two lists finds that only
    // the page from 5 to 8 has to be looked at again.
    EXPECT_EQ(pagesAfter.at(1), pagesBefore.at(1));
    EXPECT_NE(summary(), summaryBefore);
    EXPECT_EQ(summary(), summaryChecksum({ pagesAfter.at(0).checksum, pagesAfter.at(1).checksum }));
    EXPECT_EQ(entries(), (QMap<qint64, qint64> { { 8, 85 }, { 9, 90 } }));
}

TEST_F(TextMessageQueriesTest, MessagesByIdLeaveOutMissingAndForeignOnesWithoutAnError)
{
    addMessage(1, 10);
    addMessage(2, 20);
    addMessage(3, 30, kForeignRoom);
    endTurn();
    // Message 3 is in the foreign room and 99 does not exist; both are left out in the same way,
    // without an error. The ids are sent in descending order and the answer is ascending.
    const auto response = answer<TextMessagesResponse>(TextMessagesRequest(6, { 3, 99, 2, 1 }), kReader);
    EXPECT_EQ(response.requestId(), 6);
    EXPECT_FALSE(response.error().isError());
    EXPECT_EQ(idsOf(response.textMessages()), (QList<qint64> { 1, 2 }));
    // The control: the author may read the foreign room and gets message 3, so its absence above
    // was due to the requester.
    EXPECT_EQ(idsOf(answer<TextMessagesResponse>(TextMessagesRequest(7, { 1, 2, 3 }), kAuthor).textMessages()),
        (QList<qint64> { 1, 2, 3 }));
}

TEST_F(TextMessageQueriesTest, MessagesByIdStopBeingReadOnceTheAnswerIsFullAndTheClientGetsTheSameFirstPart)
{
    // 200 messages of 100 kB: twice what one answer carries.
    const QString text(100000, QLatin1Char('x'));
    for (qint64 id = 1; id <= 200; ++id) {
        addMessage(id, id, kRoom, 0, text);
    }
    endTurn();
    const auto response = answer<TextMessagesResponse>(TextMessagesRequest(1, range(1, 200)), kReader);
    // Checked on the answer object before it is serialised, which shows that the handler itself
    // stopped early and did not leave all the cutting to the serialisation.
    EXPECT_LT(response.textMessages().size(), 200);

    // On the wire, the same as an answer with every message read.
    const TextMessageSet all
        = m_engine->textMessageEngine()->textMessagesByTextMessageIdsForUser(FlatSet<qint64>(range(1, 200)), kReader);
    // This set comes from the engine without the limit of an answer. It must be complete, as the
    // comparison below is between the shortened answer and the full one.
    ASSERT_EQ(all.size(), 200);
    const QByteArray payload = response.toByteArray(false);
    // Serialising the full set cuts it to what one answer carries. Equal bytes mean that stopping
    // early loses nothing a client would have received.
    EXPECT_EQ(payload, TextMessagesResponse(1, all).toByteArray(false));
    EXPECT_LT(payload.size(), 8 * 1024 * 1024);
    const std::unique_ptr<NetworkMessage> received(NetworkMessage::createFromByteArray(payload));
    ASSERT_NE(received, nullptr);
    const QList<qint64> sent = idsOf(static_cast<const TextMessagesResponse&>(*received).textMessages());
    // At 100 kB each, 70 messages are about 7 MB, so more than 70 shows that the answer is well
    // filled and not merely below the bound of 8 * 1024 * 1024 = 8388608 bytes.
    EXPECT_GT(sent.size(), 70);
    // Comparing with a gapless range from 1 shows that the cut falls at the end and no message in
    // between is missing.
    EXPECT_EQ(sent, range(1, sent.size()));
}

TEST_F(TextMessageQueriesTest, LatestMessagesAreTheNewestAboveTheBoundaryRepliesIncludedWithTheirAttachments)
{
    for (qint64 id = 1; id <= 10; ++id) {
        // Message 9 is a reply to 8 and the others are top-level, so the result can show that the
        // latest messages include replies.
        addMessage(id, id, kRoom, id == 9 ? 8 : 0);
    }
    addAttachment(9);
    addAttachment(9);
    addAttachment(5);
    addAttachment(10);
    endTurn();
    const auto response
        = answer<LatestTextMessagesInRoomResponse>(LatestTextMessagesInRoomRequest(2, kRoom, 4, 3), kReader);
    EXPECT_EQ(response.requestId(), 2);
    EXPECT_EQ(response.roomId(), kRoom);
    EXPECT_EQ(idsOf(response.textMessages()), (QList<qint64> { 8, 9, 10 }));
    // Both files of message 9 are listed. The file of message 5 is not, because 5 is above the
    // boundary but fell to the limit.
    EXPECT_EQ(messageIdsOf(response.attachments()), (QList<qint64> { 9, 9, 10 }));
}

TEST_F(TextMessageQueriesTest, AThreadPageRunsFromItsBoundaryUnderOneParentWithCommentCountsZerosIncluded)
{
    // Main thread 96, 97, 99, 101, 103, 104; replies 98 and 102 under 96, 105 under 101.
    for (const qint64 id : { 96, 97, 99, 101, 103, 104 }) {
        // The top-level messages are stored first, since the replies added below name two of them
        // as parents.
        addMessage(id, id);
    }
    addMessage(98, 98, kRoom, 96);
    addMessage(102, 102, kRoom, 96);
    addMessage(105, 105, kRoom, 101);
    addAttachment(99);
    addAttachment(98);
    endTurn();
    using Direction = TextMessagesInRoomRequest::Direction;
    struct Case {
        Direction direction;
        qint64 parentId;
        qint64 boundaryId;
        qint32 limit;
        // Holds two expectations at once: its keys are the ids of the page in ascending order, its
        // values the number of replies. A message without replies must appear with 0 and not be
        // absent.
        QMap<qint64, int> commentCounts;
        QList<qint64> attachedTo;
    };
    // No message has id 100, so a boundary need not exist. Below it the main thread has 96, 97 and
    // 99, of which a limit of 2 keeps the nearest, 97 and 99; above it come 101, with its one
    // reply, and 103. The last row starts from 104 and gets nothing, so the boundary itself is
    // excluded.
    const QList<Case> cases {
        { TextMessagesInRoomRequest::Previous, 0, 100, 2, { { 97, 0 }, { 99, 0 } }, { 99 } },
        { TextMessagesInRoomRequest::Next, 0, 100, 2, { { 101, 1 }, { 103, 0 } }, {} },
        { TextMessagesInRoomRequest::Previous, 0, 100, 3, { { 96, 2 }, { 97, 0 }, { 99, 0 } }, { 99 } },
        { TextMessagesInRoomRequest::Next, 96, 0, 10, { { 98, 0 }, { 102, 0 } }, { 98 } },
        { TextMessagesInRoomRequest::Previous, 96, 100, 10, { { 98, 0 } }, { 98 } },
        { TextMessagesInRoomRequest::Next, 0, 104, 10, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.direction == TextMessagesInRoomRequest::Next ? "next" : "previous")
                                        << " parent " << c.parentId << " boundary " << c.boundaryId);
        const auto response = answer<TextMessagesInRoomResponse>(
            TextMessagesInRoomRequest(8, kRoom, c.parentId, c.boundaryId, c.limit, c.direction), kReader);
        EXPECT_EQ(response.requestId(), 8);
        EXPECT_EQ(response.roomId(), kRoom);
        EXPECT_EQ(response.parentMessageId(), c.parentId);
        EXPECT_EQ(idsOf(response.textMessages()), c.commentCounts.keys());
        EXPECT_EQ(response.commentCountByMessageId(), c.commentCounts);
        EXPECT_EQ(messageIdsOf(response.attachments()), c.attachedTo);
    }
}

// A room's page is the same for all its readers: read once for them all while the room's
// messages stay as they were, and afresh once any of them changes.
TEST_F(TextMessageQueriesTest, ARoomsPageIsReadOnceForItsReadersUntilItsMessagesChange)
{
    for (qint64 id = 1; id <= 5; ++id) {
        addMessage(id, id);
    }
    endTurn();
    // The same request is used for every answer in this test, so differences between them come
    // from the room and not from what was asked.
    const TextMessagesInRoomRequest request(1, kRoom, 0, 100000, 50, TextMessagesInRoomRequest::Previous);
    const auto first = answer<TextMessagesInRoomResponse>(request, kReader);
    ASSERT_EQ(idsOf(first.textMessages()), (QList<qint64> { 1, 2, 3, 4, 5 }));
    // Read once: the second reader is given the same records, not a copy of them.
    const auto second = answer<TextMessagesInRoomResponse>(request, kAuthor);
    // Equal addresses mean shared storage, not just equal content. The first answer stays alive
    // during the test, so its address cannot be reused for a new list by chance.
    EXPECT_EQ(second.textMessages().list().constData(), first.textMessages().list().constData());
    // A change in another room must not cause this room's page to be read again.
    addMessage(6, 6, kForeignRoom);
    endTurn();
    EXPECT_EQ(answer<TextMessagesInRoomResponse>(request, kReader).textMessages().list().constData(),
        first.textMessages().list().constData());

    setLastModified(3, 50);
    endTurn();
    const auto edited = answer<TextMessagesInRoomResponse>(request, kReader);
    EXPECT_EQ(edited.textMessages().value(3).lastModifiedUtcMillis(), 50);
    // Reading counts as a change too, because read times are part of the message's properties. The
    // author's next page must show the time the reader has just reported.
    answer<SetTextMessagesReadTimestampsResponse>(
        SetTextMessagesReadTimestampsRequest(2, { 4 }, { 1700000000000 }), kReader);
    endTurn();
    const auto read = answer<TextMessagesInRoomResponse>(request, kAuthor);
    EXPECT_EQ(read.textMessages().value(4).properties().textMessageReadTimestamps().value(kReader, -1), 1700000000000);
}

TEST_F(TextMessageQueriesTest, PageLimitsReadNegativeAsNoneAndHugeAsFiveHundred)
{
    // Ten more than the largest page, so the two directions give different results: the newest 500
    // are 11 to 510 and the oldest 500 are 1 to 500.
    for (qint64 id = 1; id <= 510; ++id) {
        addMessage(id, id);
    }
    endTurn();
    struct Case {
        PageKind kind;
        QList<qint64> fullPage;
    };
    const QList<Case> cases {
        { PageKind::Latest, range(11, 510) },
        { PageKind::Previous, range(11, 510) },
        { PageKind::Next, range(1, 500) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(pageIds(c.kind, -1), QList<qint64>());
        EXPECT_EQ(pageIds(c.kind, std::numeric_limits<qint32>::min()), QList<qint64>());
        EXPECT_EQ(pageIds(c.kind, 0), QList<qint64>());
        // 501 is the smallest limit that has to be cut; the largest qint32 must lead to the same
        // page.
        EXPECT_EQ(pageIds(c.kind, 501), c.fullPage);
        EXPECT_EQ(pageIds(c.kind, std::numeric_limits<qint32>::max()), c.fullPage);
    }
}

TEST_F(TextMessageQueriesTest, PagesOfLargeMessagesStayWithinAFrameKeepingTheMessagesNearestTheBoundary)
{
    // Five messages of 2 MB: three fit one answer.
    const QString text(2000000, QLatin1Char('x'));
    // Three messages come to 6 MB and fit, while a fourth would bring the texts to 8000000 bytes,
    // more than the 7549747 that an answer carries.
    for (qint64 id = 1; id <= 5; ++id) {
        addMessage(id, id, kRoom, 0, text);
    }
    addAttachment(1);
    addAttachment(5);
    endTurn();
    struct Case {
        PageKind kind;
        QList<qint64> kept;
    };
    // The cut falls on the side far from where reading starts: Latest and Previous lose the oldest
    // messages, Next the newest.
    const QList<Case> cases {
        { PageKind::Latest, { 3, 4, 5 } },
        { PageKind::Previous, { 3, 4, 5 } },
        { PageKind::Next, { 1, 2, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(pageIds(c.kind, 10), c.kept);
    }
    const auto latest
        = answer<LatestTextMessagesInRoomResponse>(LatestTextMessagesInRoomRequest(1, kRoom, 0, 10), kReader);
    // Message 1 was dropped from the page and its file goes with it; an attachment without its
    // message must not be sent.
    EXPECT_EQ(messageIdsOf(latest.attachments()), QList<qint64> { 5 });
    EXPECT_LT(latest.toByteArray(false).size(), 8 * 1024 * 1024);
}

// A message stored larger than any answer carries (before texts were bounded) is left out of
// every page and answer by id, logged with its size, and the rest goes on around it.
TEST_F(TextMessageQueriesTest, AMessageNoAnswerCarriesIsLeftOutAndThePagesGoOnAroundIt)
{
    for (qint64 id = 1; id <= 5; ++id) {
        // Message 3 alone has 8 * 1024 * 1024 = 8388608 characters and exceeds the 7549747 bytes
        // of an answer. The others get an empty text here, which addMessage() replaces by a short
        // one.
        addMessage(id, id, kRoom, 0, id == 3 ? QString(8 * 1024 * 1024, QLatin1Char('x')) : QString());
    }
    endTurn();
    struct Case {
        PageKind kind;
        qint32 limit;
        QList<qint64> kept;
    };
    // With a limit of 3, Latest has to go on to message 2 after leaving out 3. Had the oversized
    // message used up a place, the page would be 4 and 5 only.
    const QList<Case> cases {
        { PageKind::Latest, 10, { 1, 2, 4, 5 } },
        { PageKind::Previous, 10, { 1, 2, 4, 5 } },
        { PageKind::Next, 10, { 1, 2, 4, 5 } },
        // The limit counts what the page carries.
        { PageKind::Latest, 3, { 2, 4, 5 } },
        { PageKind::Previous, 3, { 2, 4, 5 } },
        { PageKind::Next, 3, { 1, 2, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " limit " << c.limit);
        // Created anew for each row, so that exactly one line is expected per request and earlier
        // rows do not add to it.
        LogCapture log;
        EXPECT_EQ(pageIds(c.kind, c.limit), c.kept);
        const QStringList lines = log.texts(QtWarningMsg).filter(QStringLiteral("leaves out"));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().contains(
            QStringLiteral("leaves out 1 text message(s) larger than the 7549747 bytes it carries: 3 (")))
            << lines.first().toStdString();
    }
    // Asking by id follows the same rule: the oversized message is left out without holding back 4
    // and 5, which come after it.
    const auto byIds = answer<TextMessagesResponse>(TextMessagesRequest(1, range(1, 5)), kReader);
    EXPECT_EQ(idsOf(byIds.textMessages()), (QList<qint64> { 1, 2, 4, 5 }));
}

TEST_F(TextMessageQueriesTest, ReadTimesAreClampedBetweenTheEarliestAndNowAndDefaultToNow)
{
    constexpr qint64 kEarliest = 1658610000000;
    addMessage(1, 10);
    addMessage(2, 20);
    endTurn();
    const qint64 inADay = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
    // -1 stands for the time the request was handled.
    constexpr qint64 kNow = -1;
    struct Case {
        const char* name;
        QList<qint64> ids;
        QList<qint64> times;
        // From message id to the stored time, or to kNow where it must lie between the clock
        // readings around the request.
        QMap<qint64, qint64> expected;
    };
    // The rows run in order on the same two messages and overwrite each other's times. After
    // "future" message 1 holds the current time, yet "in range" sets it back to 1700000000000, so
    // an earlier time does replace a later one. An empty list of times is valid and stands for
    // now.
    const QList<Case> cases {
        { "zero", { 1 }, { 0 }, { { 1, kEarliest } } },
        { "negative", { 1 }, { -5 }, { { 1, kEarliest } } },
        { "future", { 1 }, { inADay }, { { 1, kNow } } },
        { "in range", { 1, 2 }, { 1700000000000, 1700000000002 }, { { 1, 1700000000000 }, { 2, 1700000000002 } } },
        { "later replaces earlier", { 1, 1 }, { 1700000000000, 1700000000001 }, { { 1, 1700000000001 } } },
        { "none given", { 1, 2 }, {}, { { 1, kNow }, { 2, kNow } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const auto response = answer<SetTextMessagesReadTimestampsResponse>(
            SetTextMessagesReadTimestampsRequest(3, c.ids, c.times), kReader);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        EXPECT_EQ(response.requestId(), 3);
        EXPECT_FALSE(response.error().isError());
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            const qint64 stored = readTimeOf(it.key(), kReader);
            // The exact time is not known here, so it is bounded on both sides. For the "future"
            // row the upper bound proves that the time a day ahead was cut back.
            if (it.value() == kNow) {
                EXPECT_GE(stored, before) << "message " << it.key();
                EXPECT_LE(stored, after) << "message " << it.key();
            } else {
                EXPECT_EQ(stored, it.value()) << "message " << it.key();
            }
        }
    }
}

TEST_F(TextMessageQueriesTest, ReadTimesOfForeignMessagesAreSkippedAndMismatchedListsRefused)
{
    addMessage(1, 10);
    addMessage(3, 30, kForeignRoom);
    endTurn();
    // Message 3 cannot be read by the requester and 99 does not exist. Both are passed over, and
    // the request still succeeds.
    const auto skipped = answer<SetTextMessagesReadTimestampsResponse>(
        SetTextMessagesReadTimestampsRequest(1, { 3, 99 }, {}), kReader);
    EXPECT_FALSE(skipped.error().isError());
    EXPECT_EQ(readTimeOf(3, kReader), -1);
    // An unchanged modification time means that the message was not written at all, so its page
    // checksum stays as it was too.
    EXPECT_EQ(message(3).lastModifiedUtcMillis(), 30);

    // One id with two times cannot be paired and is refused as a whole. Only an empty list may
    // differ in length from the ids.
    const auto refused = answer<SetTextMessagesReadTimestampsResponse>(
        SetTextMessagesReadTimestampsRequest(2, { 1 }, { 1700000000000, 1700000000001 }), kReader);
    EXPECT_EQ(refused.requestId(), 2);
    EXPECT_EQ(refused.error().errorCode(), ResponseErrorCode::CommonError);
    EXPECT_EQ(refused.error().errorText(), QStringLiteral("Wrong readTimestamps size"));
    // The first time would have matched the only id, but nothing is stored: the sizes have to
    // agree before any message is touched.
    EXPECT_EQ(readTimeOf(1, kReader), -1);
    EXPECT_EQ(message(1).lastModifiedUtcMillis(), 10);
}

} // namespace text_message_queries_test
