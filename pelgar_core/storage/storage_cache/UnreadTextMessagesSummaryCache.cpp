/*
 * Keeps unread counts in memory per room and member, so that a request reads the message table
 * just for rooms not counted yet. A request registers the user through beginSummary, which puts
 * the uncounted rooms in m_began; loadRoomStep pages through a room's read timestamps, and
 * finishPass files the totals in m_countsByRoomId and ticks the room off. A filed count is not
 * compared with the table again, so the on... methods have to be told of writes. These update up
 * to three places: the filed counts, the running pass over the room, and the log in
 * m_countChanges, from which countAtMark works out an earlier count.
 */
#include "UnreadTextMessagesSummaryCache.h"

#include "ArgList.h"
#include "ArgReader.h"
#include "Storage.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "TextMessageSet.h"
#include "UnreadTextMessagesSummary.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationSet.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <limits>

namespace storage_cache_impl {

namespace {

// Brings a count into the range of qint32: -2 gives 0 and 3000000000 gives 2147483647. Counts are
// kept in 64 bits and narrowed when handed out, so the clamping does not feed back into later
// changes.
qint32 countToInt(qint64 count)
{
    return qint32(std::clamp<qint64>(count, 0, std::numeric_limits<qint32>::max()));
}

// Adds change to the counts of the readers that are among them: whichever of the two is
// smaller is walked.
void addToReaders(QHash<qint64, qint64>* counts, const TextMessageReadTimestamps& readers, qint64 change)
{
    if (readers.size() <= counts->size()) {
        for (auto reader = readers.cbegin(); reader != readers.cend(); ++reader) {
            const auto found = counts->find(reader.key());
            // A reader without an entry gets none: knownCount takes a present entry for a full
            // count, and one created here would hold nothing but this change.
            if (found != counts->end()) {
                *found += change;
            }
        }
        return;
    }
    for (auto it = counts->begin(); it != counts->end(); ++it) {
        if (readers.contains(it.key())) {
            *it += change;
        }
    }
}

} // namespace

UnreadTextMessagesSummaryCache::UnreadTextMessagesSummaryCache(TextMessageDao* dao, Storage* storage)
    : m_dao(dao)
    , m_storage(storage)
{
}

// The log in m_countChanges is kept per user and does not say which rooms the user belongs to, so
// the methods that add to it ask here first.
bool UnreadTextMessagesSummaryCache::isMember(qint64 userId, qint64 roomId) const
{
    return !m_storage->userToRoomRelationDao()->selectUserToRoomRelation(userId, roomId).isNull();
}

// For a user still in m_began this gives just the rooms counted so far, so both public callers
// finish the reading before they come here.
UnreadTextMessagesSummary UnreadTextMessagesSummaryCache::summaryOf(qint64 userId) const
{
    QMap<qint64, qint32> counts;
    const auto rooms = m_roomsByUserId.constFind(userId);
    if (rooms != m_roomsByUserId.cend()) {
        for (const qint64 roomId : *rooms) {
            const auto room = m_countsByRoomId.constFind(roomId);
            if (room != m_countsByRoomId.cend()) {
                // The hint spares QMap a search when the room ids come in ascending order; with a
                // wrong hint the entry still lands in its place.
                counts.insert(counts.cend(), roomId, countToInt(room->value(userId)));
            }
        }
    }
    return UnreadTextMessagesSummary::fromCounts(userId, counts);
}

UnreadTextMessagesSummary UnreadTextMessagesSummaryCache::unreadTextMessagesSummary(qint64 userId)
{
    if (!isHeld(userId)) {
        beginSummary(userId);
        // beginSummary leaves no entry in m_began for a user without rooms, or whose rooms were
        // all counted in passes for others; then there is nothing to read.
        if (m_began.contains(userId)) {
            finishSummaries({ userId });
        }
    }
    return summaryOf(userId);
}

QList<UnreadTextMessagesSummary> UnreadTextMessagesSummaryCache::unreadTextMessagesSummaries(
    const QList<qint64>& userIds)
{
    QList<qint64> begun;
    QSet<qint64> asked;
    for (const qint64 userId : userIds) {
        // A user may be listed twice: for { 4, 9, 4 } user 4 is begun once, and the result still
        // has three summaries.
        if (!isHeld(userId) && !asked.contains(userId)) {
            asked.insert(userId);
            beginSummary(userId);
            if (m_began.contains(userId)) {
                begun.append(userId);
            }
        }
    }
    if (!begun.isEmpty()) {
        finishSummaries(begun);
    }
    QList<UnreadTextMessagesSummary> summaries;
    summaries.reserve(userIds.size());
    for (const qint64 userId : userIds) {
        summaries.append(summaryOf(userId));
    }
    return summaries;
}

// Registers the user and sorts its rooms into counted and still to read, without reading messages.
// With rooms 10, 11 and 12, of which 11 is counted, m_roomsByUserId gets { 11 } and m_began gets {
// 10, 12 }, which is also the result. A second call returns what is left to read.
QList<qint64> UnreadTextMessagesSummaryCache::beginSummary(qint64 userId)
{
    const auto began = m_began.constFind(userId);
    if (began != m_began.cend()) {
        return began->list();
    }
    if (m_roomsByUserId.contains(userId)) {
        return {};
    }
    const FlatSet<qint64> roomIds
        = m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(userId).roomIds();
    // A room read for other members counted this one too.
    QList<qint64> known;
    QList<qint64> toRead;
    for (const qint64 roomId : roomIds) {
        const auto counts = m_countsByRoomId.constFind(roomId);
        (counts != m_countsByRoomId.cend() && counts->contains(userId) ? known : toRead).append(roomId);
    }
    // Inserted even when known is empty: the entry marks the user as registered, and from that
    // knownCount concludes that a room neither counted nor waiting has 0.
    m_roomsByUserId.insert(userId, FlatSet<qint64>(known));
    if (!toRead.isEmpty()) {
        m_began.insert(userId, FlatSet<qint64>(toRead));
    }
    return toRead;
}

// The user has to be in m_roomsByUserId already, since size() subtracts the begun users from those
// there.
void UnreadTextMessagesSummaryCache::beginRooms(qint64 userId, const FlatSet<qint64>& roomIds)
{
    FlatSet<qint64>& toRead = m_began[userId];
    for (const qint64 roomId : roomIds) {
        toRead.insert(roomId);
    }
    // The lookup above creates a missing entry, and isHeld takes the mere presence of one for
    // unfinished reading, so an empty set must not stay behind.
    if (toRead.isEmpty()) {
        m_began.remove(userId);
    }
}

// Starts a pass over the room or carries on with the one under way, one page a call; false asks
// for another call. limit has to be above 0, because the end of the room is recognised by a page
// shorter than limit.
bool UnreadTextMessagesSummaryCache::loadRoomStep(qint64 roomId, int limit)
{
    auto pass = m_passes.find(roomId);
    if (pass == m_passes.end()) {
        RoomPass fresh;
        // Those waiting are taken from m_began and not just from the membership list below,
        // because countNow can wait for a room the user has already left.
        for (auto it = m_began.cbegin(); it != m_began.cend(); ++it) {
            if (it->contains(roomId)) {
                fresh.unreadByUserId.insert(it.key(), 0);
            }
        }
        if (fresh.unreadByUserId.isEmpty()) {
            return true;
        }
        // Every member's count comes from the same rows: the pass counts them all, so that the
        // members who ask later find theirs kept. Those already counted are not counted again.
        const auto known = m_countsByRoomId.constFind(roomId);
        for (const qint64 userId :
            m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId).userIds()) {
            if (known == m_countsByRoomId.cend() || !known->contains(userId)) {
                fresh.unreadByUserId.insert(userId, 0);
            }
        }
        pass = m_passes.insert(roomId, fresh);
    }
    if (pass->unreadByUserId.isEmpty()) {
        // Everyone it was for has left the room meanwhile.
        m_passes.erase(pass);
        return std::none_of(m_began.cbegin(), m_began.cend(),
            [roomId](const FlatSet<qint64>& toRead) { return toRead.contains(roomId); });
    }
    // A failed read leaves the pass as it was, and the next step goes on from there.
    const QMap<qint64, TextMessageReadTimestamps> rows
        = m_dao->selectTextMessageReadTimestampsByRoomIdAfter(roomId, pass->afterId, limit);
    // Every message read is unread for each member waiting but its readers.
    for (qint64& unread : pass->unreadByUserId) {
        // With a page of 100 messages of which a member has read 70, the count goes up by 100 here
        // and down by 70 in the next loop, which leaves 30 more unread.
        unread += rows.size();
    }
    for (const TextMessageReadTimestamps& readers : rows) {
        addToReaders(&pass->unreadByUserId, readers, -1);
    }
    // An empty page has no last key to go on from. Otherwise the greatest id read becomes the
    // point after which the next page starts, and up to which writes have to correct the pass.
    if (!rows.isEmpty()) {
        pass->afterId = rows.lastKey();
    }
    // A room of exactly 8192 messages read 4096 at a time takes three steps: two full pages, then
    // an empty one that ends the pass.
    if (rows.size() < limit) {
        // Moved out first, since erasing the entry destroys the counts that finishPass still
        // needs.
        const RoomPass done = std::move(*pass);
        m_passes.erase(pass);
        finishPass(roomId, done);
        // Summaries begun during the pass wait for a pass of their own.
        return std::none_of(m_began.cbegin(), m_began.cend(),
            [roomId](const FlatSet<qint64>& toRead) { return toRead.contains(roomId); });
    }
    return false;
}

// Files the totals of a completed pass. This is also where a waiting user advances: the room goes
// from m_began to m_roomsByUserId, and with the last room gone from m_began the user is held.
void UnreadTextMessagesSummaryCache::finishPass(qint64 roomId, const RoomPass& pass)
{
    Counts& counts = m_countsByRoomId[roomId];
    for (auto it = pass.unreadByUserId.cbegin(); it != pass.unreadByUserId.cend(); ++it) {
        // Kept for members who have not asked too: the writes from now on move it as any other.
        counts.insert(it.key(), it.value());
        const auto began = m_began.find(it.key());
        // A member who was not waiting for this room stops here: the count is filed, but
        // m_roomsByUserId gets no entry, which would make the user look registered with this room
        // alone.
        if (began == m_began.end() || !began->remove(roomId)) {
            continue;
        }
        m_roomsByUserId[it.key()].insert(roomId);
        if (began->isEmpty()) {
            m_began.erase(began);
        }
    }
}

void UnreadTextMessagesSummaryCache::finishSummaries(const QList<qint64>& userIds)
{
    // The ids are collected before any reading because finishPass takes rooms out of m_began as it
    // goes. The set makes a room shared by several of the users be read once.
    QSet<qint64> roomIds;
    for (const qint64 userId : userIds) {
        for (const qint64 roomId : m_began.value(userId)) {
            roomIds.insert(roomId);
        }
    }
    for (const qint64 roomId : std::as_const(roomIds)) {
        loadRoomWhole(roomId);
    }
}

void UnreadTextMessagesSummaryCache::loadRoomWhole(qint64 roomId)
{
    // This can run through more than one pass. A pass already under way is completed first; if
    // someone who joined during it still waits, the step returns false and the next call starts a
    // new pass.
    while (!loadRoomStep(roomId, kWholeRoomStepRows)) { }
}

bool UnreadTextMessagesSummaryCache::knownCount(qint64 userId, qint64 roomId, qint64* count) const
{
    const auto room = m_countsByRoomId.constFind(roomId);
    if (room != m_countsByRoomId.cend()) {
        const auto found = room->constFind(userId);
        if (found != room->cend()) {
            *count = *found;
            return true;
        }
    }
    // Without registration a missing count says nothing, as the room may simply not have been read
    // for this user.
    if (!m_roomsByUserId.contains(userId)) {
        return false;
    }
    const auto began = m_began.constFind(userId);
    if (began != m_began.cend() && began->contains(roomId)) {
        return false;
    }
    // A room without a count is no room of the user's: nothing there counts.
    *count = 0;
    return true;
}

// On true no mark is opened and mark is left untouched, so countAtMark is meant to follow a false
// result alone. An opened mark keeps the user's change log alive until countAtMark succeeds for
// it.
bool UnreadTextMessagesSummaryCache::probeCount(qint64 userId, qint64 roomId, int* count, qint64* mark)
{
    qint64 known = 0;
    if (!knownCount(userId, roomId, &known)) {
        beginSummary(userId);
    }
    // Asked again because beginSummary can settle the matter without reading messages: once the
    // user is registered, a room it is no member of is known to have 0.
    if (knownCount(userId, roomId, &known)) {
        *count = countToInt(known);
        return true;
    }
    CountChanges& changes = m_countChanges[userId];
    ++changes.openMarks;
    *mark = changes.byRoomId.value(roomId);
    return false;
}

// Takes the current count and undoes what has been logged since the mark. With a mark of 2, a
// logged change of 5 and a current count of 10, the count at the mark was 10 - (5 - 2) = 7. On
// false the mark stays open and the call can be repeated.
bool UnreadTextMessagesSummaryCache::countAtMark(qint64 userId, qint64 roomId, qint64 mark, int* count)
{
    qint64 known = 0;
    if (!knownCount(userId, roomId, &known)) {
        // A summary dropped meanwhile (the cache emptied) is read again.
        beginSummary(userId);
        if (!knownCount(userId, roomId, &known)) {
            return false;
        }
    }
    qint64 change = 0;
    const auto changes = m_countChanges.find(userId);
    if (changes != m_countChanges.end()) {
        change = changes->byRoomId.value(roomId) - mark;
        // The log is shared by the user's open marks and goes with the last one, so that writes
        // stop paying for it.
        if (--changes->openMarks <= 0) {
            m_countChanges.erase(changes);
        }
    }
    *count = countToInt(known - change);
    return true;
}

void UnreadTextMessagesSummaryCache::noteChange(qint64 userId, qint64 roomId, qint64 change)
{
    // Entries are created by probeCount alone; for a user without open marks there is no one to
    // log for.
    const auto changes = m_countChanges.find(userId);
    if (changes != m_countChanges.end() && change != 0) {
        changes->byRoomId[roomId] += change;
    }
}

qint64 UnreadTextMessagesSummaryCache::countNow(qint64 userId, qint64 roomId)
{
    qint64 count = 0;
    if (knownCount(userId, roomId, &count)) {
        return count;
    }
    // beginRooms needs a registered user. Registering also lists the user's other rooms as
    // waiting; they stay in m_began, as just the one room is read below.
    if (!m_roomsByUserId.contains(userId)) {
        beginSummary(userId);
    }
    // A room just left is no longer among the user's, and its count is still wanted.
    beginRooms(userId, { roomId });
    loadRoomWhole(roomId);
    knownCount(userId, roomId, &count);
    return count;
}

void UnreadTextMessagesSummaryCache::addToAllButReaders(
    Counts* counts, const TextMessageReadTimestamps& readers, qint64 change)
{
    // Changing all and then giving the readers theirs back avoids a reader lookup per count. A
    // message read by B, added to { A: 5, B: 2 }, gives 6 and 3, and then 6 and 2.
    for (qint64& count : *counts) {
        count += change;
    }
    addToReaders(counts, readers, -change);
}

void UnreadTextMessagesSummaryCache::applyMessage(
    qint64 roomId, qint64 textMessageId, const TextMessageReadTimestamps& readers, qint64 sign)
{
    const auto counts = m_countsByRoomId.find(roomId);
    if (counts != m_countsByRoomId.end()) {
        addToAllButReaders(&*counts, readers, sign);
    }
    // A pass holds what it has read; the rest it finds in the table as it is.
    const auto pass = m_passes.find(roomId);
    // With afterId at 500, a change to message 480 has to be made here because its row is already
    // counted; message 510 is left to a later page, and counting it here too would count it twice.
    if (pass != m_passes.end() && textMessageId <= pass->afterId) {
        addToAllButReaders(&pass->unreadByUserId, readers, sign);
    }
    for (auto it = m_countChanges.begin(); it != m_countChanges.end(); ++it) {
        // The log covers members whose count is not known yet, so membership is asked of the
        // storage and not read off the counts.
        if (!readers.contains(it.key()) && isMember(it.key(), roomId)) {
            it->byRoomId[roomId] += sign;
        }
    }
}

void UnreadTextMessagesSummaryCache::applyReadChange(qint64 userId, qint64 roomId, qint64 textMessageId, qint64 change)
{
    const auto counts = m_countsByRoomId.find(roomId);
    if (counts != m_countsByRoomId.end()) {
        const auto count = counts->find(userId);
        if (count != counts->end()) {
            *count += change;
        }
    }
    const auto pass = m_passes.find(roomId);
    if (pass != m_passes.end() && textMessageId <= pass->afterId) {
        const auto unread = pass->unreadByUserId.find(userId);
        if (unread != pass->unreadByUserId.end()) {
            *unread += change;
        }
    }
    if (m_countChanges.contains(userId) && isMember(userId, roomId)) {
        noteChange(userId, roomId, change);
    }
}

void UnreadTextMessagesSummaryCache::onTextMessageInserted(const TextMessage& textMessage)
{
    if (isEmpty()) {
        return;
    }
    applyMessage(
        textMessage.roomId(), textMessage.textMessageId(), textMessage.properties().textMessageReadTimestamps(), +1);
}

void UnreadTextMessagesSummaryCache::onTextMessageUpdated(
    const TextMessage& textMessage, const TextMessage& oldTextMessage)
{
    if (isEmpty()) {
        return;
    }
    const auto& readers = textMessage.properties().textMessageReadTimestamps();
    const auto& oldReaders = oldTextMessage.properties().textMessageReadTimestamps();
    // A message that changed its room or id is treated as one gone and one come. The id matters
    // even within a room, since it decides on which side of the pass's afterId the message lies.
    if (textMessage.roomId() != oldTextMessage.roomId()
        || textMessage.textMessageId() != oldTextMessage.textMessageId()) {
        applyMessage(oldTextMessage.roomId(), oldTextMessage.textMessageId(), oldReaders, -1);
        applyMessage(textMessage.roomId(), textMessage.textMessageId(), readers, +1);
        return;
    }
    // Only those whose read state changed: a reader more, or a change that made the message
    // unread for all but its editor. Both maps are ascending by user id.
    const qint64 roomId = textMessage.roomId();
    const qint64 textMessageId = textMessage.textMessageId();
    auto now = readers.cbegin();
    auto before = oldReaders.cbegin();
    // Walks both maps in step. From readers { 3, 7 } to { 3, 5 }: 3 is in both and skipped, 5 is
    // new and loses one unread, 7 is gone and gains one. The end checks come before the key
    // comparisons, as an end iterator has no key.
    while (now != readers.cend() || before != oldReaders.cend()) {
        if (before == oldReaders.cend() || (now != readers.cend() && now.key() < before.key())) {
            applyReadChange(now.key(), roomId, textMessageId, -1);
            ++now;
        } else if (now == readers.cend() || before.key() < now.key()) {
            applyReadChange(before.key(), roomId, textMessageId, +1);
            ++before;
        } else {
            ++now;
            ++before;
        }
    }
}

void UnreadTextMessagesSummaryCache::onTextMessageDeleted(const TextMessage& textMessage)
{
    onTextMessagesDeleted({ textMessage });
}

void UnreadTextMessagesSummaryCache::onTextMessagesDeleted(const QList<TextMessage>& textMessages)
{
    if (isEmpty()) {
        return;
    }
    QList<ReadRecord> records;
    records.reserve(textMessages.size());
    for (const TextMessage& textMessage : textMessages) {
        records.append({ textMessage.textMessageId(), textMessage.roomId(),
            textMessage.properties().textMessageReadTimestamps() });
    }
    onReadRecordsDeleted(records);
}

void UnreadTextMessagesSummaryCache::onReadRecordsDeleted(const QList<ReadRecord>& records)
{
    if (isEmpty()) {
        return;
    }
    QHash<qint64, QList<const ReadRecord*>> byRoomId;
    for (const ReadRecord& record : records) {
        // The pointers refer into records, which outlives this map.
        byRoomId[record.roomId].append(&record);
    }
    // Per room, every count drops by the messages gone, and each reader's comes back by those
    // the reader had read: one walk of the room's counts, however many messages went.
    for (auto room = byRoomId.cbegin(); room != byRoomId.cend(); ++room) {
        const qint64 roomId = room.key();
        const auto counts = m_countsByRoomId.find(roomId);
        if (counts != m_countsByRoomId.end()) {
            // If three messages go and a reader had read two of them, the count drops by 3 here
            // and rises by 2 in the loop below: one unread message fewer.
            for (qint64& count : *counts) {
                count -= room->size();
            }
            for (const ReadRecord* record : *room) {
                addToReaders(&*counts, record->readers, +1);
            }
        }
        const auto pass = m_passes.find(roomId);
        if (pass != m_passes.end()) {
            for (const ReadRecord* record : *room) {
                if (record->textMessageId <= pass->afterId) {
                    addToAllButReaders(&pass->unreadByUserId, record->readers, -1);
                }
            }
        }
        for (auto it = m_countChanges.begin(); it != m_countChanges.end(); ++it) {
            if (!isMember(it.key(), roomId)) {
                continue;
            }
            for (const ReadRecord* record : *room) {
                if (!record->readers.contains(it.key())) {
                    it->byRoomId[roomId] -= 1;
                }
            }
        }
    }
}

bool UnreadTextMessagesSummaryCache::wantsMessagesBeforeRead(qint64 readerUserId) const
{
    if (m_roomsByUserId.contains(readerUserId) || m_countChanges.contains(readerUserId)) {
        return true;
    }
    // Spares the membership query when there is neither a filed count nor a pass that could
    // include the reader.
    if (m_countsByRoomId.isEmpty() && m_passes.isEmpty()) {
        return false;
    }
    // A member who has not asked may be counted all the same, by the pass over one of its rooms.
    for (const qint64 roomId :
        m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(readerUserId).roomIds()) {
        const auto counts = m_countsByRoomId.constFind(roomId);
        const auto pass = m_passes.constFind(roomId);
        if ((counts != m_countsByRoomId.cend() && counts->contains(readerUserId))
            || (pass != m_passes.cend() && pass->unreadByUserId.contains(readerUserId))) {
            return true;
        }
    }
    return false;
}

void UnreadTextMessagesSummaryCache::onTextMessagesRead(qint64 readerUserId, const TextMessageSet& messagesBefore)
{
    for (const TextMessage& textMessage : messagesBefore) {
        // A message the reader had already read was taken off the count at that time. The set
        // therefore has to show the state before the mark; with the state after it, nothing would
        // be subtracted.
        if (!textMessage.properties().textMessageReadTimestamps().contains(readerUserId)) {
            applyReadChange(readerUserId, textMessage.roomId(), textMessage.textMessageId(), -1);
        }
    }
}

void UnreadTextMessagesSummaryCache::onAllTextMessagesInRoomRead(
    qint64 readerUserId, qint64 roomId, qsizetype markedCount)
{
    // Marks in a room of which the reader is no member change no count.
    if (markedCount > 0 && m_countChanges.contains(readerUserId) && isMember(readerUserId, roomId)) {
        noteChange(readerUserId, roomId, -markedCount);
    }
    // Set to 0 and not lowered by markedCount, so the result holds with the default of 0 as well.
    // The log above does need the number: with 9 marked it gets -9, and countAtMark returns 0 -
    // (-9) = 9.
    const auto counts = m_countsByRoomId.find(roomId);
    if (counts != m_countsByRoomId.end()) {
        const auto count = counts->find(readerUserId);
        if (count != counts->end()) {
            *count = 0;
        }
    }
    // The part not read yet has the marks in the table.
    const auto pass = m_passes.find(roomId);
    if (pass != m_passes.end()) {
        const auto unread = pass->unreadByUserId.find(readerUserId);
        if (unread != pass->unreadByUserId.end()) {
            *unread = 0;
        }
    }
}

// The isMember parameter hides the method of that name here and tells the new state. On leaving,
// the count is taken before the held state is dropped; on joining, after it, so that a fresh count
// is read.
void UnreadTextMessagesSummaryCache::onMembershipChanged(qint64 userId, qint64 roomId, bool isMember)
{
    // A count still to be told as it was before needs how many messages came or went with the
    // membership: they are read now, for the rare user with marks open.
    const bool isCounting = m_countChanges.contains(userId);
    // A user who leaves with 6 unread gets -6 logged. Afterwards the room counts as 0, and a mark
    // given before still yields 0 - (-6) = 6. This has to come before the iterators below are
    // taken, because countNow can insert into the same hashes.
    if (!isMember && isCounting) {
        noteChange(userId, roomId, -countNow(userId, roomId));
    }
    // Whatever was held for the room belongs to a membership that is over or is no more.
    const auto counts = m_countsByRoomId.find(roomId);
    if (counts != m_countsByRoomId.end()) {
        counts->remove(userId);
        // An empty entry would keep followsRoom true for the room and isEmpty() false, though
        // nothing is counted.
        if (counts->isEmpty()) {
            m_countsByRoomId.erase(counts);
        }
    }
    const auto rooms = m_roomsByUserId.find(userId);
    // The user's entry stays even when its last room goes: the user remains registered, and the
    // room left is answered with 0.
    if (rooms != m_roomsByUserId.end()) {
        rooms->remove(roomId);
    }
    const auto pass = m_passes.find(roomId);
    if (pass != m_passes.end()) {
        pass->unreadByUserId.remove(userId);
    }
    const auto began = m_began.find(userId);
    if (began != m_began.end()) {
        began->remove(roomId);
        if (began->isEmpty()) {
            m_began.erase(began);
        }
    }
    if (isMember) {
        // The room's unread messages of a new member only the table can tell.
        if (rooms != m_roomsByUserId.end()) {
            // Puts a held user back among the begun ones until the room is read. A user not
            // registered needs nothing, as a later beginSummary finds the new room among the
            // memberships.
            beginRooms(userId, { roomId });
        }
        if (isCounting) {
            noteChange(userId, roomId, countNow(userId, roomId));
        }
    }
}

bool UnreadTextMessagesSummaryCache::followsRoom(qint64 roomId) const
{
    return m_countsByRoomId.contains(roomId) || m_passes.contains(roomId) || wantsReadRecordsBeforeDelete(roomId);
}

bool UnreadTextMessagesSummaryCache::wantsReadRecordsBeforeDelete(qint64 roomId) const
{
    for (auto it = m_countChanges.cbegin(); it != m_countChanges.cend(); ++it) {
        if (roomId == 0 || isMember(it.key(), roomId)) {
            return true;
        }
    }
    return false;
}

void UnreadTextMessagesSummaryCache::onRoomMessagesDeleted(qint64 roomId, const QList<ReadRecord>& records)
{
    // The log is the one place that needs the records: filed counts simply become 0, but the log
    // needs to know how many messages each user had unread.
    for (auto it = m_countChanges.begin(); it != m_countChanges.end(); ++it) {
        if (!isMember(it.key(), roomId)) {
            continue;
        }
        for (const ReadRecord& record : records) {
            // The records may cover several rooms, so those of others are passed over.
            if (record.roomId == roomId && !record.readers.contains(it.key())) {
                it->byRoomId[roomId] -= 1;
            }
        }
    }
    // Nothing is left to be unread.
    const auto counts = m_countsByRoomId.find(roomId);
    if (counts != m_countsByRoomId.end()) {
        for (qint64& count : *counts) {
            count = 0;
        }
    }
    // The pass keeps its afterId and goes on from there; a message that arrives at or below it is
    // added by applyMessage.
    const auto pass = m_passes.find(roomId);
    if (pass != m_passes.end()) {
        for (qint64& unread : pass->unreadByUserId) {
            unread = 0;
        }
    }
}

// m_countChanges is kept on purpose of the marks already given out: changes go on being logged,
// and countAtMark begins the dropped summary again.
void UnreadTextMessagesSummaryCache::clear()
{
    m_countsByRoomId.clear();
    m_roomsByUserId.clear();
    m_began.clear();
    m_passes.clear();
}

qint64 UnreadTextMessagesSummaryCache::countCount() const
{
    qint64 count = 0;
    for (const Counts& counts : m_countsByRoomId) {
        count += counts.size();
    }
    return count;
}

QByteArray UnreadTextMessagesSummaryCache::toByteArray() const
{
    ArgList args;
    args.appendInt16(kSnapshotForm);
    for (auto user = m_roomsByUserId.cbegin(); user != m_roomsByUserId.cend(); ++user) {
        // A begun user's list of rooms is incomplete. Restored from it, the user would pass as
        // held, and knownCount would answer 0 for the rooms left out.
        if (m_began.contains(user.key())) {
            continue;
        }
        // Room ids and counts alternate in one flat list: { 10, 3, 12, 0 } stands for 3 unread in
        // room 10 and none in room 12. Counts of members who have not asked are not written, since
        // the loop goes by registered users.
        QList<qint64> roomsAndCounts;
        roomsAndCounts.reserve(user->size() * 2);
        for (const qint64 roomId : *user) {
            roomsAndCounts.append(roomId);
            roomsAndCounts.append(m_countsByRoomId.value(roomId).value(user.key()));
        }
        args.appendInt64(user.key());
        args.appendInt64List(roomsAndCounts);
    }
    return args.toByteArray();
}

bool UnreadTextMessagesSummaryCache::fromByteArray(const QByteArray& bytes)
{
    ArgList list;
    if (!ArgList::fromByteArray(bytes, &list)) {
        const ArgReader reader(bytes);
        qCritical().noquote() << reader.errorText();
        return false;
    }
    qint16 form = 0;
    if (!list.getInt16(0, &form)) {
        QByteArray first;
        if (list.count() > 0 && !list.getByteArray(0, &first)) {
            qCritical() << "Unexpected first item of the unread counts";
            return false;
        }
        // Empty, or the earlier form with every unread id, which could grow too large to save
        // and is not worth converting: the counts are read from the table again when asked.
        if (list.count() > 0) {
            qInfo() << "The unread counts were saved in an earlier form; they are read from the table again";
        }
        clear();
        return true;
    }
    if (form != kSnapshotForm) {
        qCritical() << "Unexpected form of the unread counts:" << form;
        return false;
    }
    ArgReader reader(&list);
    // Steps over the form, which has been checked above, to the first user id.
    reader.readInt16();
    QHash<qint64, QList<qint64>> read;
    while (reader.hasNext()) {
        const qint64 userId = reader.readInt64();
        const QList<qint64> roomsAndCounts = reader.readInt64List();
        // Checked after both reads, so that a user id without a readable list is not taken over;
        // the error is reported after the loop.
        if (reader.hasError()) {
            break;
        }
        bool isSound = roomsAndCounts.size() % 2 == 0;
        for (qsizetype i = 0; isSound && i < roomsAndCounts.size(); i += 2) {
            // Counts must not be negative and room ids must rise strictly, which also rules out a
            // room listed twice: { 10, 3, 12, 0 } passes, { 12, 0, 10, 3 } and { 10, -1 } do not.
            isSound = roomsAndCounts.at(i + 1) >= 0 && (i == 0 || roomsAndCounts.at(i - 2) < roomsAndCounts.at(i));
        }
        if (!isSound) {
            qCritical() << "Unreadable unread counts of user" << userId;
            return false;
        }
        read.insert(userId, roomsAndCounts);
    }
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    // The held state is dropped here at the earliest, once everything has been read and checked,
    // so that the failures above leave the cache as it was.
    clear();
    for (auto user = read.cbegin(); user != read.cend(); ++user) {
        QList<qint64> roomIds;
        roomIds.reserve(user->size() / 2);
        for (qsizetype i = 0; i < user->size(); i += 2) {
            roomIds.append(user->at(i));
            // Turns the per-user lists back into counts per room. The users get no m_began entry
            // and are therefore held at once, without a table read.
            m_countsByRoomId[user->at(i)].insert(user.key(), user->at(i + 1));
        }
        m_roomsByUserId.insert(user.key(), FlatSet<qint64>(roomIds));
    }
    return true;
}

} // namespace storage_cache_impl
