#pragma once

#include "FlatSet.h"
#include "TextMessageReadTimestamps.h"

#include <QByteArray>
#include <QHash>
#include <QList>

class Storage;
class TextMessage;
class TextMessageDao;
class TextMessageSet;
class UnreadTextMessagesSummary;

namespace storage_cache_impl {

// Per user and room, how many of the room's messages the user has not read: read from the
// table at the user's first request, then kept current by message writes, read marks and
// membership changes. Which messages they are stays in the messages' read records; memory
// holds the counts alone, so it grows with the memberships, not with the messages. A held
// user has a count, 0 included, for every room it is a member of. The held counts are part of
// the storage cache snapshot.
//
// A first count may also be read a step at a time, between other work: a user begins, and
// each room's messages are then read in passes, oldest first. A pass counts every member of the
// room whose count is not kept yet, whether it waits or not, and the counts are kept: a room is
// read once, however many of its members ask and whenever they do. Writes meanwhile reach the
// part read; the rest comes from the table, which has them already. A user whose rooms are all
// counted is held as any other; a member who has not asked keeps counts, but is not held.
class UnreadTextMessagesSummaryCache {
public:
    // A message's read records, all that its counts need.
    struct ReadRecord {
        qint64 textMessageId = 0;
        qint64 roomId = 0;
        TextMessageReadTimestamps readers;
    };

    // The first item of the snapshot section. A section that begins otherwise is of an earlier
    // form, which held the unread ids themselves; its counts are read again from the table.
    static constexpr qint16 kSnapshotForm = 2;
    // Rows a step when a room is read at once: what a step decodes stays small.
    static constexpr int kWholeRoomStepRows = 4096;

    // storage gives the cached memberships.
    UnreadTextMessagesSummaryCache(TextMessageDao* dao, Storage* storage);

    // Never null; a summary of counts.
    UnreadTextMessagesSummary unreadTextMessagesSummary(qint64 userId);
    // In the order asked; those not held yet are read together.
    QList<UnreadTextMessagesSummary> unreadTextMessagesSummaries(const QList<qint64>& userIds);

    // The rooms still to read for the user's counts; none when they are held.
    QList<qint64> beginSummary(qint64 userId);
    // Reads at most limit more messages of the room for the counts that wait for it; true once
    // none waits for it.
    bool loadRoomStep(qint64 roomId, int limit);
    // The user's unread count in the room when it is known without reading the table; else
    // false, the user's summary begins, and mark lets countAtMark tell the count as it is now.
    bool probeCount(qint64 userId, qint64 roomId, int* count, qint64* mark);
    // The count as it was when the mark was given, once the room is read for the user (the mark
    // is spent then); false before, and the summary begins again if it was dropped.
    bool countAtMark(qint64 userId, qint64 roomId, qint64 mark, int* count);
    // Nothing held, read or counted: writes have nothing to follow.
    bool isEmpty() const
    {
        return m_countsByRoomId.isEmpty() && m_roomsByUserId.isEmpty() && m_passes.isEmpty()
            && m_countChanges.isEmpty();
    }
    bool isHeld(qint64 userId) const { return m_roomsByUserId.contains(userId) && !m_began.contains(userId); }

    void onTextMessageInserted(const TextMessage& textMessage);
    void onTextMessageUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage);
    void onTextMessageDeleted(const TextMessage& textMessage);
    // The messages may lie in several rooms.
    void onTextMessagesDeleted(const QList<TextMessage>& textMessages);
    void onReadRecordsDeleted(const QList<ReadRecord>& records);
    // Whether a read mark of the user's needs the messages as they were before it: which of
    // them the user had not read is what the counts lose.
    bool wantsMessagesBeforeRead(qint64 readerUserId) const;
    void onTextMessagesRead(qint64 readerUserId, const TextMessageSet& messagesBefore);
    // marked: the ids the reader had not read.
    void onAllTextMessagesInRoomRead(qint64 readerUserId, qint64 roomId, qsizetype markedCount = 0);
    // A user who left a room has nothing unread there any more; one who joined has all of
    // the room's unread messages, which only the table can tell.
    void onMembershipChanged(qint64 userId, qint64 roomId, bool isMember);
    // Whether any count follows the room's messages: a member's held, one being read, or one
    // still to be told as it was.
    bool followsRoom(qint64 roomId) const;
    // Whether deleting all of the room's messages (any room's, for 0) needs their read records
    // first: only counts still to be told as they were need them.
    bool wantsReadRecordsBeforeDelete(qint64 roomId) const;
    // Every message of the room is gone; records: its messages' read records before, when wanted.
    void onRoomMessagesDeleted(qint64 roomId, const QList<ReadRecord>& records);
    void clear();

    // The held users' counts (see kSnapshotForm).
    QByteArray toByteArray() const;
    // False, with the cache unchanged, when the section cannot be read; a section of the earlier
    // form is read as an empty one.
    bool fromByteArray(const QByteArray& bytes);

    qint64 size() const { return m_roomsByUserId.size() - m_began.size(); }
    // Users whose summaries are being read.
    qint64 beganCount() const { return m_began.size(); }
    // Memberships whose counts are kept, of members held or not.
    qint64 countCount() const;

private:
    using Counts = QHash<qint64, qint64>;

    // A pass over a room for the summaries that waited for it when it began.
    struct RoomPass {
        // Every message up to this id has been read.
        qint64 afterId = 0;
        // Unread among the messages read so far.
        Counts unreadByUserId;
    };
    // For a user with marks open, per room: the net change of the unread count since counting
    // began.
    struct CountChanges {
        int openMarks = 0;
        QHash<qint64, qint64> byRoomId;
    };

    bool isMember(qint64 userId, qint64 roomId) const;
    // The user's count in the room when it is kept, or the room is no room of a user whose
    // other rooms are read; else false.
    bool knownCount(qint64 userId, qint64 roomId, qint64* count) const;
    void noteChange(qint64 userId, qint64 roomId, qint64 change);
    // The user's unread count in the room as the table holds it, read now if it is not known
    // (for a user with marks open, whose count a membership change moves).
    qint64 countNow(qint64 userId, qint64 roomId);
    // One message came (sign +1) or went (-1) for every user of the room who has not read it.
    void applyMessage(qint64 roomId, qint64 textMessageId, const TextMessageReadTimestamps& readers, qint64 sign);
    // The user read (change -1) or no longer has read (+1) one message.
    void applyReadChange(qint64 userId, qint64 roomId, qint64 textMessageId, qint64 change);
    static void addToAllButReaders(Counts* counts, const TextMessageReadTimestamps& readers, qint64 change);
    void beginRooms(qint64 userId, const FlatSet<qint64>& roomIds);
    void finishPass(qint64 roomId, const RoomPass& pass);
    void finishSummaries(const QList<qint64>& userIds);
    // Reads the room to its end for every summary waiting for it.
    void loadRoomWhole(qint64 roomId);
    UnreadTextMessagesSummary summaryOf(qint64 userId) const;

    TextMessageDao* m_dao = nullptr;
    Storage* m_storage = nullptr;
    // Room -> user -> count: for every room of m_roomsByUserId, and the other members the room's
    // pass counted.
    QHash<qint64, Counts> m_countsByRoomId;
    // Held and begun users: the rooms whose counts are held.
    QHash<qint64, FlatSet<qint64>> m_roomsByUserId;
    // Begun users: the rooms still to read.
    QHash<qint64, FlatSet<qint64>> m_began;
    QHash<qint64, RoomPass> m_passes;
    QHash<qint64, CountChanges> m_countChanges;
};

} // namespace storage_cache_impl
