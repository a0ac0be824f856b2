#pragma once

#include "FlatSet.h"

#include <QByteArray>
#include <QHash>
#include <QMap>

class Storage;
class TextMessage;
class TextMessageDao;
class TextMessageSet;
class UnreadTextMessagesSummary;

namespace storage_cache_impl {

// Per user, the ids of the messages the user has not read, by room: read from the table at
// the user's first request, then kept current by message writes, read marks and membership
// changes. Part of the storage cache snapshot. No held room has an empty id set.
//
// A first summary may also be read a step at a time, between other work: a user begins, and
// each room's messages are then read in passes, oldest first, once for all the members whose
// summaries wait for the room. Writes meanwhile reach the part read; the rest comes from the
// table, which has them already. A user whose rooms are all read is held as any other.
class UnreadTextMessagesSummaryCache {
public:
    // storage gives the cached memberships.
    UnreadTextMessagesSummaryCache(TextMessageDao* dao, Storage* storage);

    // Never null.
    UnreadTextMessagesSummary unreadTextMessagesSummary(qint64 userId);
    // In the order asked; those not held yet are read together.
    QList<UnreadTextMessagesSummary> unreadTextMessagesSummaries(const QList<qint64>& userIds);

    // The rooms still to read for the user's summary; none when it is held.
    QList<qint64> beginSummary(qint64 userId);
    // Reads at most limit more messages of the room for the summaries that wait for it; true
    // once none waits for it.
    bool loadRoomStep(qint64 roomId, int limit);
    // The user's unread count in the room when it is known without reading the table; else
    // false, the user's summary begins, and mark lets countAtMark tell the count as it is now.
    bool probeCount(qint64 userId, qint64 roomId, int* count, qint64* mark);
    // The count as it was when the mark was given, once the room is read for the user (the mark
    // is spent then); false before, and the summary begins again if it was dropped.
    bool countAtMark(qint64 userId, qint64 roomId, qint64 mark, int* count);
    bool isHeld(qint64 userId) const { return m_hash.contains(userId); }

    void onTextMessageInserted(const TextMessage& textMessage);
    void onTextMessageUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage);
    void onTextMessageDeleted(const TextMessage& textMessage);
    // The messages may lie in several rooms.
    void onTextMessagesDeleted(const QList<TextMessage>& textMessages);
    // Whether a read mark of the user's needs the messages as they were before it (for counts
    // of marks still open).
    bool wantsMessagesBeforeRead(qint64 readerUserId) const { return m_countChanges.contains(readerUserId); }
    void onTextMessagesRead(
        qint64 readerUserId, const QList<qint64>& textMessageIds, const TextMessageSet* messagesBefore = nullptr);
    // marked: the ids the reader had not read.
    void onAllTextMessagesInRoomRead(qint64 readerUserId, qint64 roomId, qsizetype markedCount = 0);
    // A user who left a room has nothing unread there any more; one who joined has all of
    // the room's unread messages, which only the table can tell.
    void onMembershipChanged(qint64 userId, qint64 roomId, bool isMember);
    // A bulk delete reaches no message one by one. For the users with marks open, the counts
    // of the room (of all their rooms when roomId is 0) before it, to be given to
    // afterBulkDelete once the rows are gone.
    using CountsByUserId = QHash<qint64, QHash<qint64, qsizetype>>;
    CountsByUserId beforeBulkDelete(qint64 roomId);
    void afterBulkDelete(const CountsByUserId& before, qint64 roomId);
    void clear();

    // ArgList of one ByteArray (an UnreadTextMessagesSummary) per held user.
    QByteArray toByteArray() const;
    // False, with the cache unchanged, when a record cannot be read.
    bool fromByteArray(const QByteArray& bytes);

    qint64 size() const { return m_hash.size(); }
    // Users whose summaries are being read.
    qint64 beganCount() const { return m_began.size(); }

private:
    using RoomMap = QMap<qint64, FlatSet<qint64>>;

    // A summary being read: the rooms read whole, kept current as a held map is, and the rest.
    struct BegunSummary {
        RoomMap readRooms;
        FlatSet<qint64> roomsToRead;
    };
    // A pass over a room for the summaries that waited for it when it began.
    struct RoomPass {
        // Every message up to this id has been read.
        qint64 afterId = 0;
        QHash<qint64, FlatSet<qint64>> unreadByUserId;
    };
    // For a user with marks open, per room: the net change of the unread count since counting
    // began.
    struct CountChanges {
        int openMarks = 0;
        QHash<qint64, qint64> byRoomId;
    };

    FlatSet<qint64> memberIds(qint64 roomId) const;
    bool isMember(qint64 userId, qint64 roomId) const;
    // The user's unread set of the room when it is held or read whole; null otherwise.
    const FlatSet<qint64>* knownSet(qint64 userId, qint64 roomId, bool* isKnown) const;
    void noteChange(qint64 userId, qint64 roomId, qint64 change);
    // The user's unread count in the room as the table holds it, read now if it is not known
    // (for a user with marks open, whose count a membership change or bulk delete moves).
    qsizetype countNow(qint64 userId, qint64 roomId);
    QHash<qint64, qsizetype> countsNow(qint64 userId, qint64 roomId);
    // For the users with marks open: a message of the room whose members are given came or went.
    void noteInsertedOrDeleted(const TextMessage& textMessage, qint64 sign, const FlatSet<qint64>& members);
    // Applies a message to a user's set of its room: in when the user has not read it.
    static void applyToRooms(RoomMap& rooms, const TextMessage& textMessage, qint64 userId);
    void finishRoomForPass(qint64 roomId, RoomPass& pass);
    void finishSummaries(const QList<qint64>& userIds);
    // Reads the room to its end for every summary waiting for it.
    void loadRoomWhole(qint64 roomId);

    TextMessageDao* m_dao = nullptr;
    QHash<qint64, RoomMap> m_hash;
    Storage* m_storage = nullptr;
    QHash<qint64, BegunSummary> m_began;
    QHash<qint64, RoomPass> m_passes;
    QHash<qint64, CountChanges> m_countChanges;
};

} // namespace storage_cache_impl
