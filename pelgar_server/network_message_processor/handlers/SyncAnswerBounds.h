#pragma once

#include "Engine.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "ReadRoomContentPermissionWatcher.h"

#include <QtGlobal>

#include <algorithm>
#include <iterator>

namespace network_message_processor_impl {

// The most one synchronisation answer carries, whatever the room and whatever the client asks,
// so that it stays far inside a frame: the pages of one room, and the entries of one range.
// Every page the server cuts fits one answer of entries, up to rooms of 10^8 messages.
constexpr qsizetype kMaxTextMessagePages = 10000;
constexpr qsizetype kMaxIdToLastModifiedEntries = 10000;

// The entries per page for a room of that many messages: the client's number, raised where the
// room would take more pages than one answer carries, and no more than one answer of entries.
inline qint32 boundedTextMessagesPerPage(qint32 requested, qsizetype entryCount)
{
    const qsizetype fewestForPageBound = (entryCount + kMaxTextMessagePages - 1) / kMaxTextMessagePages;
    return qint32(
        std::clamp<qsizetype>(std::max<qsizetype>(requested, fewestForPageBound), 1, kMaxIdToLastModifiedEntries));
}

// Whether the user may read the room's content: the synchronisation answers tell nobody else
// even which messages or attachments a room holds.
inline bool mayReadRoom(Engine* engine, qint64 userId, qint64 roomId)
{
    return ReadRoomContentPermissionWatcher(roomId, userId, engine, nullptr).permission().isGranted();
}

// The id-to-last-modified entries of one range of a room as one answer carries them.
struct SyncEntries {
    EntityIdRange range;
    EntityIdToLastModifiedMap entries;
};

// None for a user who may not read the room, as for a room that does not exist. A range of more
// entries than one answer carries is answered from its start, with the range narrowed to what
// the entries cover, so that the client asks again for the rest.
template <typename ReadRange>
SyncEntries readableSyncEntries(
    Engine* engine, qint64 userId, qint64 roomId, const EntityIdRange& range, const ReadRange& readRange)
{
    if (!mayReadRoom(engine, userId, roomId)) {
        return { range, EntityIdToLastModifiedMap() };
    }
    EntityIdToLastModifiedMap entries = readRange(roomId, range);
    if (entries.size() <= kMaxIdToLastModifiedEntries) {
        return { range, entries };
    }
    entries.erase(std::next(entries.begin(), kMaxIdToLastModifiedEntries), entries.end());
    return { EntityIdRange(range.firstEntityId(), entries.lastKey()), entries };
}

} // namespace network_message_processor_impl
