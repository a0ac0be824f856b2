// The requests through which a client reads a room's messages and keeps its copy of them in
// step (summary checksums, the entries of one page, messages by id, the latest messages, one
// direction of a thread), and reports what its user has read.
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentSerializer.h"
#include "AttachmentSet.h"
#include "DiscussionChart.h"
#include "Engine.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "FlatSet.h"
#include "KeptPerRoom.h"
#include "LatestTextMessagesInRoomRequest.h"
#include "LatestTextMessagesInRoomResponse.h"
#include "LeftOutRecords.h"
#include "RequestHandlerOf.h"
#include "SetTextMessagesReadTimestampsRequest.h"
#include "SetTextMessagesReadTimestampsResponse.h"
#include "TextMessageEngine.h"
#include "TextMessageFetchItems.h"
#include "TextMessageIdToLastModifiedRequest.h"
#include "TextMessageIdToLastModifiedResponse.h"
#include "TextMessageSerializer.h"
#include "TextMessageSet.h"
#include "TextMessageSummaryChecksumsRequest.h"
#include "TextMessageSummaryChecksumsResponse.h"
#include "TextMessagesInRoomRequest.h"
#include "TextMessagesInRoomResponse.h"
#include "TextMessagesRequest.h"
#include "TextMessagesResponse.h"
#include "UserToRoomRelationEngine.h"
#include "handlers/SyncAnswerBounds.h"
#include "handlers/messages/RoomSlices.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QTimer>

#include <algorithm>

namespace network_message_processor_impl {

using namespace client_server_protocol;

namespace {

// The most messages one page of a room carries, whatever limit the client sends: no request
// makes the server read a whole room at once. Clients ask for a screenful, tens of messages.
constexpr int kMaxTextMessagesPerPage = 500;

// The bytes of messages and attachments one page carries: what an answer by id carries, so
// that the page, like that answer, fits a frame with room to spare.
constexpr qint64 kMaxPageBytes = client_server_protocol_impl::kMaxTextMessagesResponseBytes;
// Allowance per record for its item header on the wire.
constexpr qint64 kRecordItemBytes = 16;

// Messages by id are read this many at a time, so that reading stops soon after the answer
// is full.
constexpr qsizetype kTextMessageIdsPerRead = 64;

// A page reads this many rows more than its limit, by their sizes, to fill the places of
// messages too large for any page (stored before message texts were bounded).
constexpr int kMaxLeftOutRowsPerPage = 64;

// Read marks applied in one step of the engine, one change of that many messages, and the
// slice of the main thread after which the rest waits for the next turn of the event loop.
constexpr qsizetype kReadMarksPerStep = 256;
constexpr qint64 kReadMarksSliceMs = 20;

// The earliest read time a client may report (2022-07-23 21:00:00 UTC): older ones are
// clock errors, since no message of this server is older.
constexpr qint64 kEarliestReadUtcMillis = 1658610000000;

int boundedTextMessageLimit(qint32 limit)
{
    return std::clamp(limit, 0, kMaxTextMessagesPerPage);
}

qint64 recordBytes(const TextMessage& textMessage)
{
    return TextMessageSerializer::toByteArray(textMessage).size();
}

// The fewest bytes an attachment takes in a page: its record with an empty name and checksum.
qint64 leastAttachmentBytes()
{
    static const qint64 bytes
        = AttachmentSerializer::toByteArray(
              Attachment(1, 1, 1, AttachmentState::Initial, QString(), 0, QByteArray(), AttachmentProperties(), 0, 0))
              .size()
        + kRecordItemBytes;
    return bytes;
}

qint64 wireBytes(const TextMessage& textMessage, const AttachmentSet& attachments)
{
    qint64 bytes = recordBytes(textMessage) + kRecordItemBytes;
    for (const Attachment& attachment : attachments) {
        bytes += AttachmentSerializer::toByteArray(attachment).size() + kRecordItemBytes;
    }
    return bytes;
}

// A page of messages with every attachment of them.
struct TextMessagePage {
    TextMessageSet textMessages;
    AttachmentSet attachments;
    // Their records' bytes on the wire.
    qint64 bytes = 0;
};

// The first rows of the window.
TextMessageSet windowRows(TextMessageEngine* textMessages, const TextMessageWindow& window, int limit)
{
    switch (window.kind) {
    case TextMessageWindow::LatestInRoom:
        return textMessages->latestTextMessagesInRoom(window.roomId, window.textMessageId, limit);
    case TextMessageWindow::Before:
        return textMessages->textMessagesBefore(window.roomId, window.parentTextMessageId, window.textMessageId, limit);
    case TextMessageWindow::After:
        return textMessages->textMessagesAfter(window.roomId, window.parentTextMessageId, window.textMessageId, limit);
    }
    return TextMessageSet();
}

// The window's messages in its order, those to keep first, with their attachments, up to the
// first one that would take the page past its bytes or its limit; the page stays one unbroken
// run but for the messages that no page carries, which are left out. Sizes are known before
// any row is read: a room view costs what the page carries, not what the room stores.
TextMessagePage textMessagePage(Engine* engine, TextMessageWindow window, LeftOutRecords* leftOut)
{
    const int limit = window.limit;
    window.limit = limit + kMaxLeftOutRowsPerPage;
    TextMessageEngine* textMessages = engine->textMessageEngine();
    const QList<TextMessageRowBytes> rows = textMessages->textMessageRowBytes(window);
    // Counted, not read: a message of a hundred thousand attachments (stored before their count
    // was bounded) is left out without reading one of them.
    QList<qint64> rowIds;
    for (const TextMessageRowBytes& row : rows) {
        rowIds.append(row.textMessageId);
    }
    const QHash<qint64, qint64> attachmentCounts
        = engine->attachmentEngine()->attachmentCountsByTextMessageIds(FlatSet<qint64>(rowIds));
    QList<qint64> ids;
    qint64 storedBytes = 0;
    for (const TextMessageRowBytes& row : rows) {
        if (ids.size() == limit) {
            break;
        }
        const qint64 rowBytes = row.bytes + attachmentCounts.value(row.textMessageId) * leastAttachmentBytes();
        if (rowBytes > kMaxPageBytes) {
            leftOut->add(row.textMessageId, rowBytes);
            continue;
        }
        storedBytes += rowBytes;
        if (storedBytes > kMaxPageBytes) {
            break;
        }
        ids.append(row.textMessageId);
    }
    // Nothing left out: the page is the window's first rows, read in one statement.
    const TextMessageSet read = leftOut->isEmpty() ? windowRows(textMessages, window, int(ids.size()))
                                                   : textMessages->textMessagesByTextMessageIds(FlatSet<qint64>(ids));
    QList<TextMessage> kept;
    QList<Attachment> keptAttachments;
    qint64 bytes = 0;
    for (const qint64 id : ids) {
        const TextMessage textMessage = read.value(id);
        if (textMessage.isNull()) {
            continue;
        }
        const AttachmentSet attachments = engine->attachmentEngine()->attachmentsByTextMessageId(id);
        const qint64 recordBytes = wireBytes(textMessage, attachments);
        if (recordBytes > kMaxPageBytes) {
            leftOut->add(id, recordBytes);
            continue;
        }
        bytes += recordBytes;
        if (bytes > kMaxPageBytes) {
            break;
        }
        kept.append(textMessage);
        keptAttachments.append(attachments.list());
    }
    leftOut->log(kMaxPageBytes);
    return TextMessagePage { TextMessageSet(kept), AttachmentSet(keptAttachments), bytes };
}

} // namespace

// The summary checksum of each of the requester's rooms over pages of the size asked for.
class TextMessageSummaryChecksumsRequestHandler
    : public RequestHandlerOf<TextMessageSummaryChecksumsRequest, TextMessageSummaryChecksumsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    // The first summaries after a start read every message of the requester's rooms, for a
    // member of thousands most of the database: they are read and hashed in slices.
    void begin() override
    {
        forEachRoomMapInSlices(
            this, engine()->userToRoomRelationEngine()->roomIdsByUserId(userId()),
            [this](const std::function<void()>& step) { runAnsweringStorageFailure(step); },
            [this](qint64 roomId) {
                m_checksums.insert(roomId,
                    engine()->textMessageEngine()->textMessagePagesChecksum(roomId, request().textMessagesPerPage()));
            },
            [this] { finalize(reply(m_checksums)); });
    }

private:
    QMap<qint64, QByteArray> m_checksums;
};
PELGAR_REGISTER_REQUEST_HANDLER(TextMessageSummaryChecksumsRequest)

// The id-to-last-modified entries of one range of a room, bounded and only for its readers.
class TextMessageIdToLastModifiedRequestHandler
    : public RequestHandlerOf<TextMessageIdToLastModifiedRequest, TextMessageIdToLastModifiedResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    // Any range is cut from the room's whole map, read in slices the first time.
    void begin() override
    {
        const QList<qint64> roomIds = mayReadRoom(engine(), userId(), request().roomId())
            ? QList<qint64> { request().roomId() }
            : QList<qint64>();
        forEachRoomMapInSlices(
            this, roomIds, [this](const std::function<void()>& step) { runAnsweringStorageFailure(step); },
            [](qint64) {}, [this] { finalize(answer()); });
    }

private:
    Response* answer() const
    {
        TextMessageEngine* textMessages = engine()->textMessageEngine();
        const SyncEntries entries = readableSyncEntries(engine(), userId(), request().roomId(),
            request().textMessageIdRange(), [textMessages](qint64 roomId, const EntityIdRange& range) {
                return textMessages->textMessageIdToLastModifiedByRoomIdAndRange(roomId, range);
            });
        return reply(request().roomId(), entries.range, entries.entries);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(TextMessageIdToLastModifiedRequest)

// The messages asked for by id that lie in the requester's rooms; others are left out
// silently. The answer's writer cuts it at its byte cap, and the client asks for the rest.
class TextMessagesRequestHandler : public RequestHandlerOf<TextMessagesRequest, TextMessagesResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        // A frame can name a million ids: reading stops where the writer's cut leaves the rest
        // out anyway. The records alone are counted, never more than the writer counts, so
        // the answer on the wire is the same as with every message read. A message that no
        // answer carries is left out, so that it does not end every answer that asks for it;
        // its size is known before its row is read.
        constexpr qint64 kMaxBytes = client_server_protocol_impl::kMaxTextMessagesResponseBytes;
        const QList<qint64> ids = FlatSet<qint64>(request().textMessageIds()).list();
        TextMessageEngine* textMessages = engine()->textMessageEngine();
        LeftOutRecords leftOut(QStringLiteral("TextMessagesResponse"), QStringLiteral("text message"));
        QList<TextMessage> found;
        qint64 bytes = 0;
        for (qsizetype first = 0; first < ids.size() && bytes <= kMaxBytes; first += kTextMessageIdsPerRead) {
            QList<qint64> fitting;
            for (const TextMessageRowBytes& row : textMessages->textMessageRowBytesByTextMessageIds(
                     FlatSet<qint64>(ids.mid(first, kTextMessageIdsPerRead)))) {
                if (row.bytes > kMaxBytes) {
                    leftOut.add(row.textMessageId, row.bytes);
                } else {
                    fitting.append(row.textMessageId);
                }
            }
            for (const TextMessage& textMessage :
                textMessages->textMessagesByTextMessageIdsForUser(FlatSet<qint64>(fitting), userId())) {
                const qint64 size = recordBytes(textMessage);
                if (size > kMaxBytes) {
                    leftOut.add(textMessage.textMessageId(), size);
                    continue;
                }
                found.append(textMessage);
                bytes += size;
            }
        }
        leftOut.log(kMaxBytes);
        finalize(reply(TextMessageSet(found)));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(TextMessagesRequest)

// The newest messages of a room above a given id, replies included, with their attachments.
class LatestTextMessagesInRoomRequestHandler
    : public RequestHandlerOf<LatestTextMessagesInRoomRequest, LatestTextMessagesInRoomResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        // Read newest first: the oldest give way first, the newest are what the client shows.
        TextMessageWindow window;
        window.kind = TextMessageWindow::LatestInRoom;
        window.roomId = request().roomId();
        window.textMessageId = request().greaterThanTextMessageId();
        window.limit = boundedTextMessageLimit(request().maxTextMessagesLimit());
        LeftOutRecords leftOut(QStringLiteral("LatestTextMessagesInRoomResponse"), QStringLiteral("text message"));
        const TextMessagePage page = textMessagePage(engine(), window, &leftOut);
        finalize(reply(request().roomId(), page.textMessages, page.attachments));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(LatestTextMessagesInRoomRequest)

namespace {

// What a room's page is asked for by: whoever asks the same is given the same.
struct TextMessagePageKey {
    qint64 roomId = 0;
    qint64 parentId = 0;
    qint64 boundaryId = 0;
    int limit = 0;
    bool isNext = false;

    bool operator==(const TextMessagePageKey&) const = default;
};

size_t qHash(const TextMessagePageKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.roomId, key.parentId, key.boundaryId, key.limit, key.isNext);
}

// A page as every reader of its room is given it.
struct KeptTextMessagePage {
    TextMessagePage page;
    QMap<qint64, int> commentCounts;
};

// The pages kept, and the bytes of their records together, at most: a room's readers opening it
// after a change share one, as do those of a few hundred rooms, while no client's choice of pages
// holds more than this.
constexpr qsizetype kMaxKeptPages = 256;
constexpr qint64 kMaxKeptPageBytes = 32 * 1024 * 1024;

} // namespace

// The messages under one parent (0: the main thread) beyond a boundary in one direction,
// with their attachments and the number of replies below each. The page is the same for every
// reader of the room: it is read once and kept until the room's messages change, so that a
// room's members all opening it again after one change cost one read.
class TextMessagesInRoomRequestHandler
    : public RequestHandlerOf<TextMessagesInRoomRequest, TextMessagesInRoomResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        const qint64 roomId = request().roomId();
        const qint64 parentId = request().parentTextMessageId();
        const TextMessagePageKey key { roomId, parentId, request().boundaryTextMessageId(),
            boundedTextMessageLimit(request().maxTextMessagesLimit()), request().direction() == Request::Next };
        auto* pages = KeptPerRoom<TextMessagePageKey, KeptTextMessagePage>::instance(
            engine(), QStringLiteral("text message pages"), kMaxKeptPages, kMaxKeptPageBytes);
        if (const KeptTextMessagePage* kept = pages->find(key)) {
            finalize(reply(roomId, parentId, kept->page.textMessages, kept->page.attachments, kept->commentCounts));
            return;
        }
        const quint64 revision = pages->revision(roomId);
        const KeptTextMessagePage read = readPage(key);
        pages->keep(key, roomId, revision, read, read.page.bytes);
        finalize(reply(roomId, parentId, read.page.textMessages, read.page.attachments, read.commentCounts));
    }

private:
    KeptTextMessagePage readPage(const TextMessagePageKey& key) const
    {
        // Read from the boundary on: the far end gives way first, so that the client pages on
        // from the last message it got.
        TextMessageWindow window;
        window.kind = key.isNext ? TextMessageWindow::After : TextMessageWindow::Before;
        window.roomId = key.roomId;
        window.parentTextMessageId = key.parentId;
        window.textMessageId = key.boundaryId;
        window.limit = key.limit;
        LeftOutRecords leftOut(QStringLiteral("TextMessagesInRoomResponse"), QStringLiteral("text message"));
        KeptTextMessagePage kept { textMessagePage(engine(), window, &leftOut), {} };
        const DiscussionChart chart = engine()->textMessageEngine()->discussionChartByRoomId(key.roomId);
        for (const TextMessage& textMessage : kept.page.textMessages) {
            const qint64 id = textMessage.textMessageId();
            kept.commentCounts.insert(id, int(chart.discussionTextMessageIds(id).size()));
        }
        return kept;
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(TextMessagesInRoomRequest)

// Records when the requester read the listed messages: at the times given, or now for all
// when none are given. The engine skips messages outside the requester's rooms. A frame names
// up to hundreds of thousands of ids: they are applied a step at a time in slices of the main
// thread, clients being served between them, and the answer goes once the last is applied. A
// step changes more messages than are told to clients one by one, so that their connections
// hear of a long run in a few data-sync notices.
class SetTextMessagesReadTimestampsRequestHandler
    : public RequestHandlerOf<SetTextMessagesReadTimestampsRequest, SetTextMessagesReadTimestampsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
        const QList<qint64> ids = request().textMessageIds();
        const QList<qint64> readTimestamps = request().readTimestamps();
        // The native reader refuses such a request; one made otherwise must not pass as done.
        if (!readTimestamps.isEmpty() && readTimestamps.size() != ids.size()) {
            finalize(refuse(QStringLiteral("Wrong readTimestamps size")));
            return;
        }
        // By id, the last time given for an id counting, as a map of them would keep it.
        m_marks.reserve(ids.size());
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const qint64 readUtcMillis = readTimestamps.isEmpty()
                ? nowUtcMillis
                : std::clamp(readTimestamps.at(i), kEarliestReadUtcMillis, nowUtcMillis);
            m_marks.append({ ids.at(i), readUtcMillis });
        }
        std::stable_sort(m_marks.begin(), m_marks.end(),
            [](const ReadMark& a, const ReadMark& b) { return a.textMessageId < b.textMessageId; });
        const auto byId = [](const ReadMark& a, const ReadMark& b) { return a.textMessageId == b.textMessageId; };
        // std::unique keeps the first of equal ids: from the end, the last one given stays.
        m_marks.erase(m_marks.begin(), std::unique(m_marks.rbegin(), m_marks.rend(), byId).base());
        applySlice();
    }

private:
    struct ReadMark {
        qint64 textMessageId;
        qint64 readUtcMillis;
    };

    void applySlice()
    {
        bool isPaused = false;
        runAnsweringStorageFailure([this, &isPaused] {
            QElapsedTimer slice;
            slice.start();
            while (m_next < m_marks.size()) {
                const qsizetype end = std::min(m_next + kReadMarksPerStep, m_marks.size());
                QMap<qint64, qint64> step;
                for (qsizetype i = m_next; i < end; ++i) {
                    step.insert(step.cend(), m_marks.at(i).textMessageId, m_marks.at(i).readUtcMillis);
                }
                engine()->textMessageEngine()->setTextMessagesReadTimestamps(userId(), step);
                m_next = end;
                if (m_next < m_marks.size() && slice.elapsed() >= kReadMarksSliceMs) {
                    isPaused = true;
                    return;
                }
            }
            finalize(reply());
        });
        if (isPaused && !hasFailedOnStorage()) {
            QTimer::singleShot(0, this, [this] { applySlice(); });
        }
    }

    QList<ReadMark> m_marks;
    qsizetype m_next = 0;
};
PELGAR_REGISTER_REQUEST_HANDLER(SetTextMessagesReadTimestampsRequest)

} // namespace network_message_processor_impl
