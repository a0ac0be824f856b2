#pragma once

#include "Engine.h"
#include "ReadRoomContentPermissionWatcher.h"

#include <QtGlobal>

#include <algorithm>

namespace network_message_processor_impl {

// The most one synchronisation answer carries, whatever the room and whatever the client asks,
// so that it stays far inside a frame: the pages of one room, and the entries of one range.
// Every page the server cuts fits one answer of entries, up to rooms of 10^8 messages.
constexpr qsizetype kMaxTextMessagePages = 10000;
constexpr qsizetype kMaxTextMessageIdToLastModifiedEntries = 10000;

// The entries per page for a room of that many messages: the client's number, raised where the
// room would take more pages than one answer carries, and no more than one answer of entries.
inline qint32 boundedTextMessagesPerPage(qint32 requested, qsizetype entryCount)
{
    const qsizetype fewestForPageBound = (entryCount + kMaxTextMessagePages - 1) / kMaxTextMessagePages;
    return qint32(std::clamp<qsizetype>(
        std::max<qsizetype>(requested, fewestForPageBound), 1, kMaxTextMessageIdToLastModifiedEntries));
}

// Whether the user may read the room's content: the synchronisation answers tell nobody else
// even which messages a room holds.
inline bool mayReadRoom(Engine* engine, qint64 userId, qint64 roomId)
{
    return ReadRoomContentPermissionWatcher(roomId, userId, engine, nullptr).permission().isGranted();
}

} // namespace network_message_processor_impl
