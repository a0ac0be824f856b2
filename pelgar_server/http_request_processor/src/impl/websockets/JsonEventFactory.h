#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

class EngineEvent;
class Engine;

namespace http_request_processor_impl {

// A room frame of a user whose unread count in the room has not been read yet: made once it
// has, with the count as it was at the event.
struct DeferredRoomFrame {
    // Its place among the user's frames.
    qsizetype index = 0;
    qint64 roomId = 0;
    // Of TextMessageEngine::probeUnreadTextMessagesCount.
    qint64 mark = 0;
    // Empty when even the room's form without its last message is over the bound.
    std::function<QByteArray(int unreadCount)> make;
};

// Turns one engine event into the frames (JSON events as indented UTF-8 text) each user may
// see: those of the rooms the user belongs to, built from the engine's state at that moment.
// What every user sees alike (a room's members, the messages with their attachments and
// discussions, the frames they make) is read and written once per event; only a room as one
// user sees it (unread count, display name, relation) is built per user. Lives while the
// event is delivered, no longer: the engine's state moves on.
class JsonEventFactory {
public:
    // Reads nothing yet; the event outlives the factory.
    JsonEventFactory(Engine* engine, const EngineEvent& event);
    ~JsonEventFactory();
    JsonEventFactory(const JsonEventFactory&) = delete;
    JsonEventFactory& operator=(const JsonEventFactory&) = delete;

    // The users who may see anything of the event, sorted, each once; nobody else has frames.
    const QList<qint64>& audience();
    // The users framesFor will be asked for, of the audience: what each needs of the engine is
    // then read for all of them at once. Optional; any other user is served as well.
    void expectRecipients(const QList<qint64>& userIds);
    // The user's frames in the order they go; none when the user sees nothing of the event.
    // With deferred, a room frame whose unread count is not known without reading the table is
    // left empty in its place and described there instead.
    QList<QByteArray> framesFor(qint64 userId, QList<DeferredRoomFrame>* deferred = nullptr);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace http_request_processor_impl
