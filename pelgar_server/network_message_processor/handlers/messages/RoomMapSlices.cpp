#include "handlers/messages/RoomMapSlices.h"

#include "Engine.h"
#include "RequestHandler.h"
#include "TextMessageEngine.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace network_message_processor_impl {

namespace {

// A slice ends at the first room step past this: other clients wait at most about this long.
constexpr qint64 kSliceMs = 20;
// Rows of a room's map read in one step: a few milliseconds of reading.
constexpr int kRowsPerStep = 4096;

struct RoomMapSlices {
    RequestHandler* handler = nullptr;
    QList<qint64> roomIds;
    qsizetype next = 0;
    std::function<void(const std::function<void()>&)> runStep;
    std::function<void(qint64)> perRoom;
    std::function<void()> done;
};

void runSlice(const std::shared_ptr<RoomMapSlices>& slices)
{
    bool isPaused = false;
    slices->runStep([&slices, &isPaused] {
        TextMessageEngine* textMessages = slices->handler->engine()->textMessageEngine();
        QElapsedTimer slice;
        slice.start();
        while (slices->next < slices->roomIds.size()) {
            const qint64 roomId = slices->roomIds.at(slices->next);
            if (textMessages->loadTextMessageIdToLastModifiedByRoomId(roomId, kRowsPerStep)) {
                slices->perRoom(roomId);
                ++slices->next;
            }
            if (slice.elapsed() >= kSliceMs) {
                isPaused = true;
                return;
            }
        }
        slices->done();
    });
    // After a storage failure the handler has answered and goes.
    if (isPaused && !slices->handler->hasFailedOnStorage()) {
        QTimer::singleShot(0, slices->handler, [slices] { runSlice(slices); });
    }
}

} // namespace

void forEachRoomMapInSlices(RequestHandler* handler, QList<qint64> roomIds,
    std::function<void(const std::function<void()>&)> runStep, std::function<void(qint64)> perRoom,
    std::function<void()> done)
{
    auto slices = std::make_shared<RoomMapSlices>();
    slices->handler = handler;
    slices->roomIds = std::move(roomIds);
    slices->runStep = std::move(runStep);
    slices->perRoom = std::move(perRoom);
    slices->done = std::move(done);
    runSlice(slices);
}

} // namespace network_message_processor_impl
