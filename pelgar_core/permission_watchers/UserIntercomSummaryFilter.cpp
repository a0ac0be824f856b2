/*
 * Cuts a user's intercom summary down to the rooms where he holds the matching permission now.
 * Each of the four room sets goes through the same template with its own watcher type, and a new
 * summary is built from the results.
 */
#include "UserIntercomSummaryFilter.h"

#include "IntercomListenPermissionWatcher.h"
#include "IntercomStreamVideoPermissionWatcher.h"
#include "IntercomTalkPermissionWatcher.h"
#include "IntercomWatchVideoPermissionWatcher.h"

namespace {

// Watcher must be constructible from room id, user id, engine and parent, in that order. Rooms are
// judged one by one, so a refusal in one does not affect the others; with rooms 3, 5 and 8 and a
// refusal for 5, the result is 3 and 8.
template <typename Watcher>
FlatSet<qint64> intercomFilterGrantedRoomIds(Engine* engine, qint64 userId, const FlatSet<qint64>& roomIds)
{
    FlatSet<qint64> granted;
    for (const qint64 roomId : roomIds) {
        const Watcher watcher(roomId, userId, engine, nullptr);
        if (watcher.permission().isGranted()) {
            granted.insert(roomId);
        }
    }
    return granted;
}

} // namespace

UserIntercomSummary filterUserIntercomSummaryByPermissions(Engine* engine, const UserIntercomSummary& summary)
{
    if (summary.isNull()) {
        return UserIntercomSummary();
    }
    // One set after the other, in the order of the summary.
    const qint64 userId = summary.userId();
    const FlatSet<qint64> receiveAudio = intercomFilterGrantedRoomIds<IntercomListenPermissionWatcher>(
        engine, userId, summary.roomIdsToReceiveAudioFrom());
    const FlatSet<qint64> streamAudio
        = intercomFilterGrantedRoomIds<IntercomTalkPermissionWatcher>(engine, userId, summary.roomIdsToStreamAudioTo());
    const FlatSet<qint64> receiveCamera = intercomFilterGrantedRoomIds<IntercomWatchVideoPermissionWatcher>(
        engine, userId, summary.roomIdsToReceiveCameraFrom());
    const FlatSet<qint64> streamCamera = intercomFilterGrantedRoomIds<IntercomStreamVideoPermissionWatcher>(
        engine, userId, summary.roomIdsToStreamCameraTo());
    // All four sets have the same type, so the compiler would not notice if two were swapped.
    return UserIntercomSummary(userId, receiveAudio, streamAudio, receiveCamera, streamCamera);
}
