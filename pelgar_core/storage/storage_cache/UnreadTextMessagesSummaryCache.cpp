#include "UnreadTextMessagesSummaryCache.h"

#include "ArgList.h"
#include "ArgReader.h"
#include "Storage.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "TextMessageReadTimestamps.h"
#include "TextMessageSet.h"
#include "UnreadTextMessagesSummary.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationSet.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <limits>

namespace storage_cache_impl {

namespace {

// Below this many ids a set's growth costs little, whoever grows with it.
constexpr qsizetype kStaggeredGrowthFrom = 4096;

} // namespace

UnreadTextMessagesSummaryCache::UnreadTextMessagesSummaryCache(TextMessageDao* dao, Storage* storage)
    : m_dao(dao)
    , m_storage(storage)
{
}

FlatSet<qint64> UnreadTextMessagesSummaryCache::memberIds(qint64 roomId) const
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId).userIds();
}

UnreadTextMessagesSummary UnreadTextMessagesSummaryCache::unreadTextMessagesSummary(qint64 userId)
{
    auto found = m_hash.constFind(userId);
    if (found == m_hash.constEnd()) {
        if (m_began.contains(userId)) {
            finishSummaries({ userId });
            found = m_hash.constFind(userId);
        } else {
            found
                = m_hash.insert(userId, m_dao->selectUnreadTextMessagesSummary(userId).unreadTextMessageIdsByRoomId());
        }
    }
    return UnreadTextMessagesSummary(userId, *found);
}

QList<UnreadTextMessagesSummary> UnreadTextMessagesSummaryCache::unreadTextMessagesSummaries(
    const QList<qint64>& userIds)
{
    QList<qint64> missing;
    QList<qint64> begun;
    QSet<qint64> asked;
    for (const qint64 userId : userIds) {
        if (!m_hash.contains(userId) && !asked.contains(userId)) {
            asked.insert(userId);
            (m_began.contains(userId) ? begun : missing).append(userId);
        }
    }
    if (!begun.isEmpty()) {
        finishSummaries(begun);
    }
    if (!missing.isEmpty()) {
        for (const UnreadTextMessagesSummary& summary : m_dao->selectUnreadTextMessagesSummaries(missing)) {
            m_hash.insert(summary.userId(), summary.unreadTextMessageIdsByRoomId());
        }
    }
    QList<UnreadTextMessagesSummary> summaries;
    summaries.reserve(userIds.size());
    for (const qint64 userId : userIds) {
        summaries.append(UnreadTextMessagesSummary(userId, m_hash.value(userId)));
    }
    return summaries;
}

QList<qint64> UnreadTextMessagesSummaryCache::beginSummary(qint64 userId)
{
    if (m_hash.contains(userId)) {
        return {};
    }
    auto found = m_began.find(userId);
    if (found == m_began.end()) {
        BegunSummary summary;
        summary.roomsToRead = m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(userId).roomIds();
        if (summary.roomsToRead.isEmpty()) {
            m_hash.insert(userId, RoomMap());
            return {};
        }
        found = m_began.insert(userId, summary);
    }
    return found->roomsToRead.list();
}

bool UnreadTextMessagesSummaryCache::loadRoomStep(qint64 roomId, int limit)
{
    auto pass = m_passes.find(roomId);
    if (pass == m_passes.end()) {
        RoomPass fresh;
        for (auto it = m_began.cbegin(); it != m_began.cend(); ++it) {
            if (it->roomsToRead.contains(roomId)) {
                fresh.unreadByUserId.insert(it.key(), FlatSet<qint64>());
            }
        }
        if (fresh.unreadByUserId.isEmpty()) {
            return true;
        }
        pass = m_passes.insert(roomId, fresh);
    }
    // A failed read leaves the pass as it was, and the next step goes on from there.
    const QMap<qint64, TextMessageReadTimestamps> rows
        = m_dao->selectTextMessageReadTimestampsByRoomIdAfter(roomId, pass->afterId, limit);
    // Each message's read marks are read once for every member waiting; ids come in ascending
    // order, so every insert appends. The members' sets grow alike; grown by the same factor
    // they would all move in the same step, hundreds of megabytes at once in a large room, so
    // each member's set grows by a factor of its own and the moves spread over the steps.
    const qsizetype waiting = pass->unreadByUserId.size();
    for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
        qsizetype slot = 0;
        for (auto it = pass->unreadByUserId.begin(); it != pass->unreadByUserId.end(); ++it, ++slot) {
            if (!row.value().contains(it.key())) {
                if (it->size() >= kStaggeredGrowthFrom && it->size() == it->capacity()) {
                    it->reserve(it->size() * 2 + it->size() * slot / waiting);
                }
                it->insert(row.key());
            }
        }
    }
    if (!rows.isEmpty()) {
        pass->afterId = rows.lastKey();
    }
    if (rows.size() < limit) {
        RoomPass done = std::move(*pass);
        m_passes.erase(pass);
        finishRoomForPass(roomId, done);
        // Summaries begun during the pass wait for a pass of their own.
        return std::none_of(m_began.cbegin(), m_began.cend(),
            [roomId](const BegunSummary& s) { return s.roomsToRead.contains(roomId); });
    }
    return false;
}

void UnreadTextMessagesSummaryCache::finishRoomForPass(qint64 roomId, RoomPass& pass)
{
    for (auto it = pass.unreadByUserId.begin(); it != pass.unreadByUserId.end(); ++it) {
        const auto began = m_began.find(it.key());
        if (began == m_began.end() || !began->roomsToRead.remove(roomId)) {
            continue;
        }
        if (!it->isEmpty()) {
            began->readRooms.insert(roomId, *it);
        }
        if (began->roomsToRead.isEmpty()) {
            m_hash.insert(it.key(), began->readRooms);
            m_began.erase(began);
        }
    }
}

void UnreadTextMessagesSummaryCache::finishSummaries(const QList<qint64>& userIds)
{
    QSet<qint64> roomIds;
    for (const qint64 userId : userIds) {
        for (const qint64 roomId : m_began.value(userId).roomsToRead) {
            roomIds.insert(roomId);
        }
    }
    for (const qint64 roomId : std::as_const(roomIds)) {
        loadRoomWhole(roomId);
    }
}

void UnreadTextMessagesSummaryCache::loadRoomWhole(qint64 roomId)
{
    while (!loadRoomStep(roomId, std::numeric_limits<int>::max())) { }
}

bool UnreadTextMessagesSummaryCache::isMember(qint64 userId, qint64 roomId) const
{
    return !m_storage->userToRoomRelationDao()->selectUserToRoomRelation(userId, roomId).isNull();
}

const FlatSet<qint64>* UnreadTextMessagesSummaryCache::knownSet(qint64 userId, qint64 roomId, bool* isKnown) const
{
    *isKnown = true;
    const RoomMap* rooms = nullptr;
    const auto held = m_hash.constFind(userId);
    if (held != m_hash.cend()) {
        rooms = &*held;
    } else {
        const auto began = m_began.constFind(userId);
        if (began == m_began.cend() || began->roomsToRead.contains(roomId)) {
            *isKnown = false;
            return nullptr;
        }
        rooms = &began->readRooms;
    }
    const auto room = rooms->constFind(roomId);
    return room != rooms->cend() ? &*room : nullptr;
}

bool UnreadTextMessagesSummaryCache::probeCount(qint64 userId, qint64 roomId, int* count, qint64* mark)
{
    bool isKnown = false;
    const FlatSet<qint64>* unread = knownSet(userId, roomId, &isKnown);
    if (!isKnown) {
        beginSummary(userId);
        unread = knownSet(userId, roomId, &isKnown);
    }
    if (isKnown) {
        *count = unread != nullptr ? int(unread->size()) : 0;
        return true;
    }
    CountChanges& changes = m_countChanges[userId];
    ++changes.openMarks;
    *mark = changes.byRoomId.value(roomId);
    return false;
}

bool UnreadTextMessagesSummaryCache::countAtMark(qint64 userId, qint64 roomId, qint64 mark, int* count)
{
    bool isKnown = false;
    const FlatSet<qint64>* unread = knownSet(userId, roomId, &isKnown);
    if (!isKnown) {
        // A summary dropped meanwhile (a room joined, the cache emptied) is read again.
        beginSummary(userId);
        unread = knownSet(userId, roomId, &isKnown);
        if (!isKnown) {
            return false;
        }
    }
    qint64 change = 0;
    const auto changes = m_countChanges.find(userId);
    if (changes != m_countChanges.end()) {
        change = changes->byRoomId.value(roomId) - mark;
        if (--changes->openMarks <= 0) {
            m_countChanges.erase(changes);
        }
    }
    *count = int(std::max<qint64>(0, (unread != nullptr ? unread->size() : 0) - change));
    return true;
}

void UnreadTextMessagesSummaryCache::noteChange(qint64 userId, qint64 roomId, qint64 change)
{
    const auto changes = m_countChanges.find(userId);
    if (changes != m_countChanges.end() && change != 0) {
        changes->byRoomId[roomId] += change;
    }
}

void UnreadTextMessagesSummaryCache::noteInsertedOrDeleted(
    const TextMessage& textMessage, qint64 sign, const FlatSet<qint64>& members)
{
    const auto& readers = textMessage.properties().textMessageReadTimestamps();
    for (auto it = m_countChanges.cbegin(); it != m_countChanges.cend(); ++it) {
        if (members.contains(it.key()) && !readers.contains(it.key())) {
            noteChange(it.key(), textMessage.roomId(), sign);
        }
    }
}

void UnreadTextMessagesSummaryCache::applyToRooms(RoomMap& rooms, const TextMessage& textMessage, qint64 userId)
{
    const qint64 roomId = textMessage.roomId();
    FlatSet<qint64>& unread = rooms[roomId];
    if (textMessage.properties().textMessageReadTimestamps().contains(userId)) {
        unread.remove(textMessage.textMessageId());
    } else {
        unread.insert(textMessage.textMessageId());
    }
    // Only this room's set changed: no other one is empty.
    if (unread.isEmpty()) {
        rooms.remove(roomId);
    }
}

void UnreadTextMessagesSummaryCache::onTextMessageInserted(const TextMessage& textMessage)
{
    if (m_hash.isEmpty() && m_began.isEmpty() && m_countChanges.isEmpty()) {
        return;
    }
    const qint64 roomId = textMessage.roomId();
    const FlatSet<qint64> memberIds = this->memberIds(roomId);
    if (!m_countChanges.isEmpty()) {
        noteInsertedOrDeleted(textMessage, +1, memberIds);
    }
    if (m_hash.isEmpty() && m_began.isEmpty()) {
        return;
    }
    // Whichever is fewer is walked: the room's members or the users held.
    if (memberIds.size() <= m_hash.size()) {
        for (const qint64 memberId : memberIds) {
            const auto held = m_hash.find(memberId);
            if (held != m_hash.end()) {
                applyToRooms(*held, textMessage, memberId);
            }
        }
    } else {
        for (auto it = m_hash.begin(); it != m_hash.end(); ++it) {
            if (memberIds.contains(it.key())) {
                applyToRooms(it.value(), textMessage, it.key());
            }
        }
    }
    // A room read whole follows as a held one; a room being read holds the message when it
    // lies in the part read, and one still to read finds it in the table.
    for (auto it = m_began.begin(); it != m_began.end(); ++it) {
        if (memberIds.contains(it.key()) && !it->roomsToRead.contains(roomId)) {
            applyToRooms(it->readRooms, textMessage, it.key());
        }
    }
    const auto pass = m_passes.find(roomId);
    if (pass != m_passes.end() && textMessage.textMessageId() <= pass->afterId) {
        const auto& readers = textMessage.properties().textMessageReadTimestamps();
        for (auto it = pass->unreadByUserId.begin(); it != pass->unreadByUserId.end(); ++it) {
            if (readers.contains(it.key())) {
                it->remove(textMessage.textMessageId());
            } else if (memberIds.contains(it.key())) {
                it->insert(textMessage.textMessageId());
            }
        }
    }
}

void UnreadTextMessagesSummaryCache::onTextMessageUpdated(
    const TextMessage& textMessage, const TextMessage& oldTextMessage)
{
    onTextMessageDeleted(oldTextMessage);
    onTextMessageInserted(textMessage);
}

void UnreadTextMessagesSummaryCache::onTextMessageDeleted(const TextMessage& textMessage)
{
    onTextMessagesDeleted({ textMessage });
}

void UnreadTextMessagesSummaryCache::onTextMessagesDeleted(const QList<TextMessage>& textMessages)
{
    if (m_hash.isEmpty() && m_began.isEmpty() && m_passes.isEmpty() && m_countChanges.isEmpty()) {
        return;
    }
    QHash<qint64, QList<qint64>> idsByRoomId;
    for (const TextMessage& textMessage : textMessages) {
        idsByRoomId[textMessage.roomId()].append(textMessage.textMessageId());
    }
    if (!m_countChanges.isEmpty()) {
        QHash<qint64, FlatSet<qint64>> membersByRoomId;
        for (const TextMessage& textMessage : textMessages) {
            auto members = membersByRoomId.constFind(textMessage.roomId());
            if (members == membersByRoomId.cend()) {
                members = membersByRoomId.insert(textMessage.roomId(), memberIds(textMessage.roomId()));
            }
            noteInsertedOrDeleted(textMessage, -1, *members);
        }
    }
    // One walk of each set that holds the room, however many of its messages went.
    for (auto room = idsByRoomId.cbegin(); room != idsByRoomId.cend(); ++room) {
        const qint64 roomId = room.key();
        const FlatSet<qint64> ids(room.value());
        const auto dropFrom = [roomId, &ids](RoomMap& rooms) {
            // Looked for first: a summary handed out shares the map, which a write would copy.
            if (!rooms.contains(roomId)) {
                return;
            }
            const auto found = rooms.find(roomId);
            found->removeAll(ids);
            if (found->isEmpty()) {
                rooms.erase(found);
            }
        };
        for (RoomMap& rooms : m_hash) {
            dropFrom(rooms);
        }
        for (BegunSummary& began : m_began) {
            dropFrom(began.readRooms);
        }
        const auto pass = m_passes.find(roomId);
        if (pass != m_passes.end()) {
            for (FlatSet<qint64>& unread : pass->unreadByUserId) {
                unread.removeAll(ids);
            }
        }
    }
}

void UnreadTextMessagesSummaryCache::onTextMessagesRead(
    qint64 readerUserId, const QList<qint64>& textMessageIds, const TextMessageSet* messagesBefore)
{
    if (messagesBefore != nullptr && m_countChanges.contains(readerUserId)) {
        for (const TextMessage& textMessage : *messagesBefore) {
            if (!textMessage.properties().textMessageReadTimestamps().contains(readerUserId)
                && isMember(readerUserId, textMessage.roomId())) {
                noteChange(readerUserId, textMessage.roomId(), -1);
            }
        }
    }
    const auto dropFrom = [&textMessageIds](RoomMap& rooms) {
        for (auto room = rooms.begin(); room != rooms.end();) {
            for (const qint64 textMessageId : textMessageIds) {
                room->remove(textMessageId);
            }
            room = room->isEmpty() ? rooms.erase(room) : std::next(room);
        }
    };
    const auto held = m_hash.find(readerUserId);
    if (held != m_hash.end()) {
        dropFrom(held.value());
        return;
    }
    const auto began = m_began.find(readerUserId);
    if (began == m_began.end()) {
        return;
    }
    dropFrom(began->readRooms);
    for (const qint64 roomId : began->roomsToRead) {
        const auto pass = m_passes.find(roomId);
        if (pass == m_passes.end()) {
            continue;
        }
        const auto unread = pass->unreadByUserId.find(readerUserId);
        if (unread != pass->unreadByUserId.end()) {
            for (const qint64 textMessageId : textMessageIds) {
                unread->remove(textMessageId);
            }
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
    const auto found = m_hash.find(readerUserId);
    if (found != m_hash.end()) {
        found->remove(roomId);
    }
    const auto began = m_began.find(readerUserId);
    if (began != m_began.end()) {
        began->readRooms.remove(roomId);
    }
    // The part not read yet has the marks in the table.
    const auto pass = m_passes.find(roomId);
    if (pass != m_passes.end()) {
        const auto unread = pass->unreadByUserId.find(readerUserId);
        if (unread != pass->unreadByUserId.end()) {
            *unread = FlatSet<qint64>();
        }
    }
}

qsizetype UnreadTextMessagesSummaryCache::countNow(qint64 userId, qint64 roomId)
{
    bool isKnown = false;
    const FlatSet<qint64>* unread = knownSet(userId, roomId, &isKnown);
    if (!isKnown) {
        auto began = m_began.find(userId);
        if (began == m_began.end()) {
            BegunSummary summary;
            summary.roomsToRead
                = m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(userId).roomIds();
            began = m_began.insert(userId, summary);
        }
        // A room just left is no longer among the user's, and its count is still wanted.
        began->roomsToRead.insert(roomId);
        loadRoomWhole(roomId);
        unread = knownSet(userId, roomId, &isKnown);
    }
    return unread != nullptr ? unread->size() : 0;
}

QHash<qint64, qsizetype> UnreadTextMessagesSummaryCache::countsNow(qint64 userId, qint64 roomId)
{
    QHash<qint64, qsizetype> counts;
    if (roomId != 0) {
        counts.insert(roomId, countNow(userId, roomId));
        return counts;
    }
    const UnreadTextMessagesSummary summary = unreadTextMessagesSummary(userId);
    const auto& rooms = summary.unreadTextMessageIdsByRoomId();
    for (auto room = rooms.cbegin(); room != rooms.cend(); ++room) {
        counts.insert(room.key(), room->size());
    }
    return counts;
}

UnreadTextMessagesSummaryCache::CountsByUserId UnreadTextMessagesSummaryCache::beforeBulkDelete(qint64 roomId)
{
    // Read at once, on the thread of the delete: only counts still to be told as they were
    // (a channel's room frame waiting for them) need it.
    CountsByUserId counts;
    for (auto it = m_countChanges.cbegin(); it != m_countChanges.cend(); ++it) {
        if (roomId == 0 || isMember(it.key(), roomId)) {
            counts.insert(it.key(), countsNow(it.key(), roomId));
        }
    }
    return counts;
}

void UnreadTextMessagesSummaryCache::afterBulkDelete(const CountsByUserId& before, qint64 roomId)
{
    for (auto user = before.cbegin(); user != before.cend(); ++user) {
        const QHash<qint64, qsizetype> after = countsNow(user.key(), roomId);
        for (auto room = user->cbegin(); room != user->cend(); ++room) {
            noteChange(user.key(), room.key(), after.value(room.key()) - *room);
        }
        for (auto room = after.cbegin(); room != after.cend(); ++room) {
            if (!user->contains(room.key())) {
                noteChange(user.key(), room.key(), *room);
            }
        }
    }
}

void UnreadTextMessagesSummaryCache::onMembershipChanged(qint64 userId, qint64 roomId, bool isMember)
{
    // The unread messages of a room come and go with its membership. A count still to be told
    // as it was before needs how many: they are read now, for the rare user with marks open.
    const bool isCounting = m_countChanges.contains(userId);
    if (isMember) {
        m_hash.remove(userId);
        const auto began = m_began.find(userId);
        if (began != m_began.end()) {
            began->roomsToRead.insert(roomId);
        }
        if (isCounting) {
            noteChange(userId, roomId, countNow(userId, roomId));
        }
        return;
    }
    if (isCounting) {
        noteChange(userId, roomId, -countNow(userId, roomId));
    }
    const auto began = m_began.find(userId);
    const auto found = m_hash.find(userId);
    if (found != m_hash.end()) {
        found->remove(roomId);
    }
    const auto pass = m_passes.find(roomId);
    if (pass != m_passes.end()) {
        pass->unreadByUserId.remove(userId);
    }
    if (began != m_began.end()) {
        began->readRooms.remove(roomId);
        began->roomsToRead.remove(roomId);
        if (began->roomsToRead.isEmpty()) {
            m_hash.insert(userId, began->readRooms);
            m_began.erase(began);
        }
    }
}

void UnreadTextMessagesSummaryCache::clear()
{
    m_hash.clear();
    m_began.clear();
    m_passes.clear();
}

QByteArray UnreadTextMessagesSummaryCache::toByteArray() const
{
    ArgList args;
    for (auto it = m_hash.cbegin(); it != m_hash.cend(); ++it) {
        args.appendByteArray(UnreadTextMessagesSummary(it.key(), it.value()).toByteArray());
    }
    return args.toByteArray();
}

bool UnreadTextMessagesSummaryCache::fromByteArray(const QByteArray& bytes)
{
    QHash<qint64, RoomMap> read;
    ArgReader reader(bytes);
    while (reader.hasNext()) {
        const QByteArray record = reader.readByteArray();
        if (reader.hasError()) {
            break;
        }
        const UnreadTextMessagesSummary summary = UnreadTextMessagesSummary::fromByteArray(record);
        if (summary.isNull()) {
            return false;
        }
        read.insert(summary.userId(), summary.unreadTextMessageIdsByRoomId());
    }
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    clear();
    m_hash = read;
    return true;
}

} // namespace storage_cache_impl
