#include "handlers/messages/RoomSlices.h"

#include "ChatHistoryClearing.h"
#include "DataLayerException.h"
#include "Engine.h"
#include "EventsChannelsBacklog.h"
#include "GreenTimerContext.h"
#include "PelgarServer.h"
#include "RequestHandler.h"
#include "RoomEngine.h"
#include "TextMessageEngine.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <limits>
#include <memory>

namespace network_message_processor_impl {

namespace {

// A slice ends at the first room step past this: other clients wait at most about this long.
constexpr qint64 kSliceMs = 20;
// A step's work waits this long at a time while the events channels' backlog is past its mark,
// and runs a slice after waiting this long in all: a channel that takes nothing (until it is closed
// for that) or counts that are long in coming slow the work down, and do not stop it.
constexpr int kPaceWaitMs = 20;
constexpr qint64 kMaxPaceWaitMs = 1000;
// Rows of a room read in one step. A large database's rooms lie scattered over its pages, so a
// row may cost tens of microseconds to reach: this many stay within a slice.
constexpr int kRowsPerStep = 512;

struct RoomSlices {
    // The slices run while both live (a handler, say, and its engine).
    QPointer<QObject> owner;
    QPointer<TextMessageEngine> textMessages;
    bool hasTextMessages = false;
    QList<qint64> roomIds;
    qsizetype next = 0;
    RoomLoadStep loadStep;
    std::function<bool(const std::function<void()>&)> runStep;
    std::function<void(qint64)> perRoom;
    std::function<void()> done;

    bool isLive() const { return owner != nullptr && (!hasTextMessages || textMessages != nullptr); }
};

// The rooms read for every owner share one slice of the main thread per pass of its event loop,
// a step of each owner in turn: a hundred members asking at once wait longer each, and nobody
// else does. Many owners read the same rooms (a room's first unread counts are read once for all
// its members), so a step of one is often the work of all.
class RoomSliceTurns : public QObject {
public:
    static RoomSliceTurns* instance()
    {
        static QPointer<RoomSliceTurns> turns;
        if (turns == nullptr) {
            turns = new RoomSliceTurns(QCoreApplication::instance());
        }
        return turns;
    }

    void add(std::shared_ptr<RoomSlices> slices)
    {
        // Alone, and neither within nor just after another slice: its first slice runs at once,
        // as a lone request's whole read often does.
        if (m_waiting.empty() && !m_isInSlice && GreenTimerContext::now() >= m_lastSliceEnd + kSliceMs) {
            m_isInSlice = true;
            const qint64 sliceEnd = GreenTimerContext::now() + kSliceMs;
            bool isGoingOn = runStep(*slices);
            while (isGoingOn && GreenTimerContext::now() < sliceEnd) {
                isGoingOn = runStep(*slices);
            }
            m_isInSlice = false;
            m_lastSliceEnd = GreenTimerContext::now();
            if (!isGoingOn) {
                return;
            }
        }
        m_waiting.push_back(std::move(slices));
        // A timer's turn comes once per pass of the event loop, after the clients' events of the
        // pass; a posted call would come again between any two of them.
        if (!m_timer.isActive()) {
            m_timer.start();
        }
    }

private:
    explicit RoomSliceTurns(QObject* parent)
        : QObject(parent)
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &RoomSliceTurns::runSlice);
    }

    void runSlice()
    {
        m_isInSlice = true;
        const qint64 sliceEnd = GreenTimerContext::now() + kSliceMs;
        while (!m_waiting.empty() && GreenTimerContext::now() < sliceEnd) {
            std::shared_ptr<RoomSlices> slices = std::move(m_waiting.front());
            m_waiting.pop_front();
            if (slices->isLive() && runStep(*slices)) {
                m_waiting.push_back(std::move(slices));
            }
        }
        m_isInSlice = false;
        m_lastSliceEnd = GreenTimerContext::now();
        if (m_waiting.empty()) {
            m_timer.stop();
        }
    }

    // Whether the owner's rooms go on in a later step.
    static bool runStep(RoomSlices& slices)
    {
        bool isGoingOn = false;
        // After a storage failure the owner has dealt with it: a handler has answered and goes.
        const bool isSound = slices.runStep([&slices, &isGoingOn] {
            const qint64 roomId = slices.roomIds.at(slices.next);
            if (slices.loadStep(slices.textMessages, roomId, kRowsPerStep)) {
                slices.perRoom(roomId);
                ++slices.next;
            }
            if (slices.next < slices.roomIds.size()) {
                isGoingOn = true;
                return;
            }
            slices.done();
        });
        return isSound && isGoingOn;
    }

    QTimer m_timer;
    std::deque<std::shared_ptr<RoomSlices>> m_waiting;
    // When the last slice ended, on the green clock (which a test may drive); none yet at the minimum.
    qint64 m_lastSliceEnd = std::numeric_limits<qint64>::min() / 2;
    // A step that starts another owner's reads (an answer that finds more to read) queues them.
    bool m_isInSlice = false;
};

struct StepSlices {
    QObject* owner = nullptr;
    // Since the steps began to wait for the events channels; invalid while they do not.
    QElapsedTimer pacedFor;
    std::function<bool()> step;
    std::function<bool(const std::function<void()>&)> runStep;
    std::function<void()> done;
};

void runStepSlice(const std::shared_ptr<StepSlices>& slices)
{
    // Each step is told to the events channels at once: the steps go on as the channels take what
    // they were told, not ahead of them by thousands.
    const bool isPaced = EventsChannelsBacklog::isPastPaceMark();
    if (isPaced && !slices->pacedFor.isValid()) {
        slices->pacedFor.start();
    }
    if (isPaced && slices->pacedFor.elapsed() < kMaxPaceWaitMs) {
        QTimer::singleShot(kPaceWaitMs, slices->owner, [slices] { runStepSlice(slices); });
        return;
    }
    slices->pacedFor.invalidate();
    bool isPaused = false;
    const bool isGoingOn = slices->runStep([&slices, &isPaused, isPaced] {
        QElapsedTimer slice;
        slice.start();
        while (!slices->step()) {
            if (slice.elapsed() >= kSliceMs || (!isPaced && EventsChannelsBacklog::isPastPaceMark())) {
                isPaused = true;
                return;
            }
        }
        slices->done();
    });
    if (isPaused && isGoingOn) {
        QTimer::singleShot(0, slices->owner, [slices] { runStepSlice(slices); });
    }
}

// A handler's work: a storage failure is answered through runStep and ends the slices.
void untilDoneInHandlerSlices(RequestHandler* handler, std::function<bool()> step,
    std::function<void(const std::function<void()>&)> runStep, std::function<void()> done)
{
    untilDoneInSlices(
        handler, std::move(step),
        [handler, runStep = std::move(runStep)](const std::function<void()>& oneStep) {
            runStep(oneStep);
            return !handler->hasFailedOnStorage();
        },
        std::move(done));
}

} // namespace

void untilDoneInSlices(QObject* owner, std::function<bool()> step,
    std::function<bool(const std::function<void()>&)> runStep, std::function<void()> done)
{
    auto slices = std::make_shared<StepSlices>();
    slices->owner = owner;
    slices->step = std::move(step);
    slices->runStep = std::move(runStep);
    slices->done = std::move(done);
    runStepSlice(slices);
}

void deleteTextMessageInSlices(RequestHandler* handler, qint64 textMessageId,
    std::function<void(const std::function<void()>&)> runStep, std::function<void()> done)
{
    TextMessageEngine* textMessages = handler->engine()->textMessageEngine();
    untilDoneInHandlerSlices(
        handler,
        [textMessages, textMessageId] {
            return textMessages->deleteTextMessageStep(textMessageId, kMessagesPerDeletionStep);
        },
        std::move(runStep), std::move(done));
}

void deleteRoomInSlices(RequestHandler* handler, qint64 roomId,
    std::function<void(const std::function<void()>&)> runStep, std::function<void()> done)
{
    RoomEngine* rooms = handler->engine()->roomEngine();
    auto deletion = std::make_shared<ChatHistoryClearing>();
    deletion->roomId = roomId;
    untilDoneInHandlerSlices(
        handler, [rooms, deletion] { return rooms->deleteRoomStep(deletion.get(), kMessagesPerDeletionStep); },
        std::move(runStep), std::move(done));
}

void clearChatHistoryInSlices(PelgarServer* server, const ChatHistoryClearing& clearing)
{
    auto state = std::make_shared<ChatHistoryClearing>(clearing);
    RoomEngine* rooms = server->engine()->roomEngine();
    untilDoneInSlices(
        server, [rooms, state] { return rooms->clearChatHistoryStep(state.get(), kMessagesPerDeletionStep); },
        [](const std::function<void()>& step) {
            try {
                step();
                return true;
            } catch (const DataLayerException& exception) {
                qCritical().noquote() << "A chat history clearing stopped:" << exception.toString();
                return false;
            }
        },
        [] {});
}

void forEachRoomInSlices(RequestHandler* handler, QList<qint64> roomIds, RoomLoadStep loadStep,
    std::function<void(const std::function<void()>&)> runStep, std::function<void(qint64)> perRoom,
    std::function<void()> done)
{
    forEachRoomInSlices(
        handler, handler->engine()->textMessageEngine(), std::move(roomIds), std::move(loadStep),
        [handler, runStep = std::move(runStep)](const std::function<void()>& step) {
            runStep(step);
            return !handler->hasFailedOnStorage();
        },
        std::move(perRoom), std::move(done));
}

void forEachRoomInSlices(QObject* owner, TextMessageEngine* textMessages, QList<qint64> roomIds, RoomLoadStep loadStep,
    std::function<bool(const std::function<void()>&)> runStep, std::function<void(qint64)> perRoom,
    std::function<void()> done)
{
    if (roomIds.isEmpty()) {
        runStep(done);
        return;
    }
    auto slices = std::make_shared<RoomSlices>();
    slices->owner = owner;
    slices->textMessages = textMessages;
    slices->hasTextMessages = textMessages != nullptr;
    slices->roomIds = std::move(roomIds);
    slices->loadStep = std::move(loadStep);
    slices->runStep = std::move(runStep);
    slices->perRoom = std::move(perRoom);
    slices->done = std::move(done);
    RoomSliceTurns::instance()->add(std::move(slices));
}

void forEachRoomMapInSlices(RequestHandler* handler, QList<qint64> roomIds,
    std::function<void(const std::function<void()>&)> runStep, std::function<void(qint64)> perRoom,
    std::function<void()> done)
{
    forEachRoomInSlices(
        handler, std::move(roomIds),
        [](TextMessageEngine* textMessages, qint64 roomId, int maxRows) {
            return textMessages->loadTextMessageIdToLastModifiedByRoomId(roomId, maxRows);
        },
        std::move(runStep), std::move(perRoom), std::move(done));
}

} // namespace network_message_processor_impl
