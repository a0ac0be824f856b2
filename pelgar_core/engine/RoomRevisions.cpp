/*
 * Turns engine events into a revision per room, all drawn from one rising counter. An event that
 * names its rooms raises those rooms' own entries; one that does not raises a floor shared by all
 * rooms, and a reading is the larger of the two. The users under deletion are tracked beside this,
 * because while there is one, each reading raises the floor itself. The object is a named child of
 * the engine, so later callers find the same counter.
 */
#include "RoomRevisions.h"

#include "AttachmentCreatedEngineEvent.h"
#include "AttachmentUpdatedEngineEvent.h"
#include "ChatHistoryClearedEngineEvent.h"
#include "Engine.h"
#include "EngineEvent.h"
#include "RoomCreatedEngineEvent.h"
#include "RoomDeletedEngineEvent.h"
#include "RoomUpdatedEngineEvent.h"
#include "TextMessage.h"
#include "TextMessageDeletedEngineEvent.h"
#include "TextMessageSet.h"
#include "TextMessagesCreatedEngineEvent.h"
#include "TextMessagesUpdatedEngineEvent.h"
#include "User.h"
#include "UserDeletedEngineEvent.h"
#include "UserEngine.h"
#include "UserSet.h"
#include "UserUpdatedEngineEvent.h"

#include <algorithm>

RoomRevisions* RoomRevisions::instance(Engine* engine)
{
    static const QString name = QStringLiteral("room revisions");
    // Found by name and then cast, since the class has no Q_OBJECT and findChild could not tell it
    // from another QObject by type.
    auto* revisions = dynamic_cast<RoomRevisions*>(engine->findChild<QObject*>(name, Qt::FindDirectChildrenOnly));
    if (revisions == nullptr) {
        revisions = new RoomRevisions(engine);
        revisions->setObjectName(name);
    }
    return revisions;
}

RoomRevisions::RoomRevisions(Engine* engine)
    : QObject(engine)
{
    // Written with the signals blocked too (an import): a value kept past such a write would be stale.
    engine->connectEveryChange(this, [this](const EngineEvent& event) { onEngineEvent(event); });
    // Deletions resumed at the start run before anyone asks.
    for (const User& user : engine->userEngine()->allUsers()) {
        // A status set before the connection above was made reached this object through no event,
        // so it is read from the stored users once.
        if (user.status() == UserStatus::DeletionInProgress) {
            m_deletingUserIds.insert(user.userId());
        }
    }
}

// With a floor of 5, a room whose own entry is 7 reads 7 and a room without an entry reads 5. If a
// user is being deleted and the counter stands at 7, the floor first becomes 8 and the entries go,
// so this room reads 8 and the next reading of any room gives 9.
quint64 RoomRevisions::revision(qint64 roomId)
{
    if (!m_deletingUserIds.isEmpty()) {
        touchAll();
    }
    return std::max(m_allRevision, m_roomRevisions.value(roomId, 0));
}

void RoomRevisions::touch(qint64 roomId)
{
    // Counted up before it is stored, so the entry is above every number given out so far, the
    // floor included. Several messages of one room in an event move it several times, which does
    // no harm: only a difference counts.
    m_roomRevisions.insert(roomId, ++m_lastRevision);
}

void RoomRevisions::touchAll()
{
    m_allRevision = ++m_lastRevision;
    // Every room is at least at this revision now: what was noted of each is no longer needed.
    m_roomRevisions.clear();
}

void RoomRevisions::onEngineEvent(const EngineEvent& event)
{
    switch (event.type().value()) {
    case EngineEventType::RoomCreated:
        touch(static_cast<const RoomCreatedEngineEvent&>(event).roomId());
        break;
    case EngineEventType::RoomUpdated:
        touch(static_cast<const RoomUpdatedEngineEvent&>(event).roomId());
        break;
    case EngineEventType::RoomDeleted:
        touch(static_cast<const RoomDeletedEngineEvent&>(event).roomId());
        break;
    case EngineEventType::ChatHistoryCleared:
        touch(static_cast<const ChatHistoryClearedEngineEvent&>(event).roomId());
        break;
    case EngineEventType::TextMessagesCreated:
        for (const TextMessage& textMessage :
            static_cast<const TextMessagesCreatedEngineEvent&>(event).textMessages()) {
            touch(textMessage.roomId());
        }
        break;
    case EngineEventType::TextMessagesUpdated: {
        const auto& updated = static_cast<const TextMessagesUpdatedEngineEvent&>(event);
        // Old and new states both count: a message whose room differs between them moves the
        // number of the room it left as well as that of the room it is in now.
        for (const TextMessageSet* textMessages : { &updated.textMessages(), &updated.oldTextMessages() }) {
            for (const TextMessage& textMessage : *textMessages) {
                touch(textMessage.roomId());
            }
        }
        break;
    }
    case EngineEventType::TextMessageDeleted:
        for (const TextMessage& textMessage : static_cast<const TextMessageDeletedEngineEvent&>(event).textMessages()) {
            touch(textMessage.roomId());
        }
        break;
    case EngineEventType::AttachmentCreated:
        touch(static_cast<const AttachmentCreatedEngineEvent&>(event).attachment().roomId());
        break;
    case EngineEventType::AttachmentUpdated: {
        const auto& updated = static_cast<const AttachmentUpdatedEngineEvent&>(event);
        touch(updated.attachment().roomId());
        // As with messages, the room the attachment belonged to before must move too; when both
        // are the same room it moves twice.
        touch(updated.oldAttachment().roomId());
        break;
    }
    // The event names the message and not the room, and the message may be gone already.
    case EngineEventType::AttachmentDeleted:
    // Read times set without naming the rooms.
    case EngineEventType::TextMessagesMarkedAsRead:
        touchAll();
        break;
    case EngineEventType::UserUpdated: {
        const User& user = static_cast<const UserUpdatedEngineEvent&>(event).user();
        // Any other status takes the user out of the set again; removing an id that is not in it
        // does nothing.
        if (user.status() == UserStatus::DeletionInProgress) {
            m_deletingUserIds.insert(user.userId());
            touchAll();
        } else {
            m_deletingUserIds.remove(user.userId());
        }
        break;
    }
    // Its messages and rooms went with it, not all of them told one by one.
    case EngineEventType::UserDeleted:
        // Once the last such user is out of the set, readings hold still again. The raise that
        // follows makes stale whatever was kept at a number read during the deletion.
        m_deletingUserIds.remove(static_cast<const UserDeletedEngineEvent&>(event).userId());
        touchAll();
        break;
    default:
        break;
    }
}
