#pragma once

#include <QList>

#include <functional>

struct ChatHistoryClearing;
class PelgarServer;
class QObject;
class RequestHandler;
class TextMessageEngine;

namespace network_message_processor_impl {

// One step of reading a room into memory, of at most maxRows rows; true once it is held.
using RoomLoadStep = std::function<bool(TextMessageEngine* textMessages, qint64 roomId, int maxRows)>;

// Reads rooms into memory in slices of the main thread, a few thousand rows at a time, and runs
// perRoom on each room once it is held; then done. Clients are served between the slices, so
// the first read of a large room, or of every room of a member of thousands, holds nobody up.
// Runs while the handler lives; a storage failure goes through runStep (the handler's way of
// answering it) and ends the slices.
void forEachRoomInSlices(RequestHandler* handler, QList<qint64> roomIds, RoomLoadStep loadStep,
    std::function<void(const std::function<void()>&)> runStep, std::function<void(qint64)> perRoom,
    std::function<void()> done);

// The same for any owner on the main thread: the slices run while it lives. runStep runs a
// step and tells whether to go on (false after a storage failure it has dealt with).
void forEachRoomInSlices(QObject* owner, TextMessageEngine* textMessages, QList<qint64> roomIds, RoomLoadStep loadStep,
    std::function<bool(const std::function<void()>&)> runStep, std::function<void(qint64)> perRoom,
    std::function<void()> done);

// The same for the rooms' id-to-last-modified maps.
void forEachRoomMapInSlices(RequestHandler* handler, QList<qint64> roomIds,
    std::function<void(const std::function<void()>&)> runStep, std::function<void(qint64)> perRoom,
    std::function<void()> done);

// Runs step again and again, in the same slices, until it returns true; then done. Runs while
// owner lives; runStep runs a step and tells whether to go on (false after a storage failure it
// has dealt with).
void untilDoneInSlices(QObject* owner, std::function<bool()> step,
    std::function<bool(const std::function<void()>&)> runStep, std::function<void()> done);

// Messages deleted or cleared in one step: a few milliseconds' work, so that a slice ends soon
// after its time is up.
constexpr int kMessagesPerDeletionStep = 256;

// Deletes the message with everything below it in its discussion, a step at a time in slices
// while the handler lives, then done; a storage failure goes through runStep and ends them. What
// a stop cuts short stays deleted, each reply with its parent.
void deleteTextMessageInSlices(RequestHandler* handler, qint64 textMessageId,
    std::function<void(const std::function<void()>&)> runStep, std::function<void()> done);

// Deletes the room, its messages a step at a time in slices while the handler lives, then the
// room itself, then done (also when another deletion took the room first); a storage failure
// goes through runStep and ends them. What a stop cuts short leaves the room with fewer
// messages, each reply with its parent.
void deleteRoomInSlices(RequestHandler* handler, qint64 roomId,
    std::function<void(const std::function<void()>&)> runStep, std::function<void()> done);

// Carries out the clearing a step at a time in slices while the server lives. A storage failure
// ends it with a log line; its record, if it has one, is left for the next start.
void clearChatHistoryInSlices(PelgarServer* server, const ChatHistoryClearing& clearing);

} // namespace network_message_processor_impl
