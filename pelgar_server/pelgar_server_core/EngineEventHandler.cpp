/*
 * Turns engine events into what clients must hear. The constructor subscribes to the engine's one
 * event signal, and onEngineEvent picks a path by event type. Changes to users, rooms and
 * memberships mostly collect user ids in the data-sync sender, while messages, attachments and
 * pictures go out directly as ready-made network messages. Recipients are looked up as the engine
 * and the session pool stand at that moment, or come from a list the event carries. Some paths
 * also write to the engine, which brings further events back into the same switch before the first
 * one is finished.
 */
#include "EngineEventHandler.h"

#include "Attachment.h"
#include "AttachmentCreatedEngineEvent.h"
#include "AttachmentCreatedEvent.h"
#include "AttachmentDeletedEngineEvent.h"
#include "AttachmentDeletedEvent.h"
#include "AttachmentUpdatedEngineEvent.h"
#include "AttachmentUpdatedEvent.h"
#include "ChatHistoryClearedEngineEvent.h"
#include "DataSyncRequiredEventSender.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "GreenTimerContext.h"
#include "OutgoingNetworkMessage.h"
#include "PelgarServer.h"
#include "PushNotificationOptions.h"
#include "PushNotificationSender.h"
#include "Room.h"
#include "RoomCreatedEngineEvent.h"
#include "RoomDeletedEngineEvent.h"
#include "RoomEngine.h"
#include "RoomSet.h"
#include "RoomUpdatedEngineEvent.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "ServerPropertyChangedEngineEventHandler.h"
#include "ServerPropertyEngine.h"
#include "TcpConnection.h"
#include "TcpConnectionFinder.h"
#include "TextMessageCreatedEvent.h"
#include "TextMessageDeletedEngineEvent.h"
#include "TextMessageDeletedEvent.h"
#include "TextMessageEngine.h"
#include "TextMessageSet.h"
#include "TextMessageUpdatedEvent.h"
#include "TextMessagesCreatedEngineEvent.h"
#include "TextMessagesUpdatedEngineEvent.h"
#include "User.h"
#include "UserCreatedEngineEvent.h"
#include "UserDeletedEngineEvent.h"
#include "UserEngine.h"
#include "UserPicture.h"
#include "UserPictureChangedEngineEvent.h"
#include "UserPictureChangedEvent.h"
#include "UserPictureDeletedEngineEvent.h"
#include "UserPictureEngine.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationCreatedEngineEvent.h"
#include "UserToRoomRelationDeletedEngineEvent.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationUpdatedEngineEvent.h"
#include "UserUpdatedEngineEvent.h"
#include "WebApiAccessTokens.h"

#include <QDebug>
#include <QHash>
#include <QMap>
#include <QTimer>

#include <optional>

using client_server_protocol::AttachmentCreatedEvent;
using client_server_protocol::AttachmentDeletedEvent;
using client_server_protocol::AttachmentUpdatedEvent;
using client_server_protocol::TextMessageCreatedEvent;
using client_server_protocol::TextMessageDeletedEvent;
using client_server_protocol::TextMessageUpdatedEvent;
using client_server_protocol::UserPictureChangedEvent;

namespace {

// noquote() keeps Qt from wrapping the text in quotation marks: id 42 is logged as TextMessage not
// found by textMessageId=42.
void logTextMessageNotFound(qint64 textMessageId)
{
    qCritical().noquote() << "TextMessage not found by textMessageId=" + QString::number(textMessageId);
}

// The connections of a room, looked up once for all the messages of one engine event.
class RoomConnectionCache {
public:
    explicit RoomConnectionCache(PelgarServer* server)
        : m_finder(server)
    {
    }

    // The reference points into the hash, so use it before asking for another room, whose
    // insertion may move the entries, and not beyond the cache's own life. A room without
    // connections is stored too and is not looked up again.
    const TcpConnectionList& byRoomId(qint64 roomId)
    {
        auto found = m_byRoomId.find(roomId);
        if (found == m_byRoomId.end()) {
            found = m_byRoomId.insert(roomId, m_finder.byRoomId(roomId));
        }
        return *found;
    }

private:
    const TcpConnectionFinder m_finder;
    QHash<qint64, TcpConnectionList> m_byRoomId;
};

} // namespace

EngineEventHandler::EngineEventHandler(PelgarServer* server)
    : QObject(server)
    , m_server(server)
    , m_dataSyncRequiredEventSender(new DataSyncRequiredEventSender(server, this))
    , m_serverPropertyChangedEngineEventHandler(new ServerPropertyChangedEngineEventHandler(server, this))
{
    // With this object as the receiver, Qt drops the connection by itself when the handler is
    // destroyed.
    connect(server->engine(), &Engine::engineEvent, this, &EngineEventHandler::onEngineEvent);
}

void EngineEventHandler::setTextMessagePushNotificationBuilder(const TextMessagePushNotificationBuilder& builder)
{
    // An empty function switches the pushes off again, since onTextMessageCreated tests it for
    // each message.
    m_textMessagePushNotificationBuilder = builder;
}

Engine* EngineEventHandler::engine() const
{
    return m_server->engine();
}

void EngineEventHandler::onEngineEvent(const EngineEvent& event)
{
    DataSyncRequiredEventSender* dataSync = m_dataSyncRequiredEventSender;
    // The casts below are unchecked: type() alone decides which class the event is read as. A new
    // case must name exactly the class that is emitted with that type, or the accessors read a
    // foreign object.
    switch (event.type().value()) {
    case EngineEventType::UserCreated:
        onUserCreated(static_cast<const UserCreatedEngineEvent&>(event).userId());
        break;
    case EngineEventType::UserUpdated: {
        const auto& updated = static_cast<const UserUpdatedEngineEvent&>(event);
        onUserUpdated(updated.user(), updated.oldUser());
        break;
    }
    case EngineEventType::UserDeleted:
        // The event brings its own list here, so the relations need not be asked about an account
        // that has been deleted.
        dataSync->addUserIds(static_cast<const UserDeletedEngineEvent&>(event).usersToNotify());
        break;
    // UserPictureCreated has no event class that could carry a user id, and nothing emits it.
    case EngineEventType::UserPictureChanged:
        onUserPictureChanged(static_cast<const UserPictureChangedEngineEvent&>(event).userId());
        break;
    // Shares the path of a change: onUserPictureChanged looks up the present picture and finds
    // none after a deletion.
    case EngineEventType::UserPictureDeleted:
        onUserPictureChanged(static_cast<const UserPictureDeletedEngineEvent&>(event).userId());
        break;
    case EngineEventType::RoomCreated:
        dataSync->addUserIds(
            engine()->userEngine()->userIdsByRoomId(static_cast<const RoomCreatedEngineEvent&>(event).roomId()));
        break;
    case EngineEventType::RoomUpdated:
        dataSync->addUserIds(
            engine()->userEngine()->userIdsByRoomId(static_cast<const RoomUpdatedEngineEvent&>(event).roomId()));
        break;
    case EngineEventType::RoomDeleted:
        dataSync->addUserIds(static_cast<const RoomDeletedEngineEvent&>(event).usersToNotify());
        break;
    case EngineEventType::ChatHistoryCleared:
        dataSync->addUserIds(static_cast<const ChatHistoryClearedEngineEvent&>(event).usersToNotify());
        break;
    // A new member changes what the room's members see, the newcomer included, and nobody
    // else's: the newcomer's other roommates see rooms of their own. Asking for all of them
    // would cost each of a user's joins all the rooms it has joined before.
    case EngineEventType::UserToRoomRelationCreated:
        dataSync->addUserIds(engine()->userEngine()->userIdsByRoomId(
            static_cast<const UserToRoomRelationCreatedEngineEvent&>(event).roomId()));
        break;
    // Asked by user id alone, so the recipients are not limited to the room of the changed
    // relation, unlike the join above.
    case EngineEventType::UserToRoomRelationUpdated:
        dataSync->addUserIds(
            engine()
                ->userToRoomRelationEngine()
                ->roommateUserIds(static_cast<const UserToRoomRelationUpdatedEngineEvent&>(event).userId())
                .list());
        break;
    case EngineEventType::UserToRoomRelationDeleted:
        dataSync->addUserIds(static_cast<const UserToRoomRelationDeletedEngineEvent&>(event).usersToNotify());
        break;
    case EngineEventType::TextMessagesCreated:
        onTextMessagesCreated(static_cast<const TextMessagesCreatedEngineEvent&>(event).textMessages());
        break;
    case EngineEventType::TextMessagesUpdated:
        onTextMessagesUpdated(static_cast<const TextMessagesUpdatedEngineEvent&>(event).textMessages());
        break;
    case EngineEventType::TextMessageDeleted:
        onTextMessagesDeleted(static_cast<const TextMessageDeletedEngineEvent&>(event).textMessages());
        break;
    case EngineEventType::AttachmentCreated: {
        // The reference stays valid because the event outlives this call; nothing here keeps it
        // for later.
        const Attachment& attachment = static_cast<const AttachmentCreatedEngineEvent&>(event).attachment();
        TcpConnectionFinder(m_server)
            .byRoomId(attachment.roomId())
            .sendSharedToEach(OutgoingNetworkMessage::make(AttachmentCreatedEvent(attachment)));
        break;
    }
    case EngineEventType::AttachmentUpdated:
        handle(static_cast<const AttachmentUpdatedEngineEvent&>(event));
        break;
    case EngineEventType::AttachmentDeleted:
        handle(static_cast<const AttachmentDeletedEngineEvent&>(event));
        break;
    case EngineEventType::ServerPropertyChanged:
        m_serverPropertyChangedEngineEventHandler->handle(static_cast<const ServerPropertyChangedEngineEvent&>(event));
        break;
    // Types without a case are ignored, so a newly added one reaches no client until it gets its
    // own.
    default:
        break;
    }
}

void EngineEventHandler::onUserCreated(qint64 userId)
{
    // Collected before the automatic joins below, so it covers the relations the account has at
    // this point. Whoever becomes a roommate through those joins is told by their own events.
    m_dataSyncRequiredEventSender->addUserIds(engine()->userEngine()->relatedUserIds(userId));
    // With three rooms of which two have the option set, the new user gets two relations, and
    // onEngineEvent is entered again for each while this loop is still running.
    for (const Room& room : engine()->roomEngine()->allRooms()) {
        if (room.properties().autoAddNewUsersToThisRoom()) {
            // Comes back here as a relation event, which tells the room's members.
            engine()->userToRoomRelationEngine()->createUserToRoomRelation(
                UserToRoomRelation(userId, room.roomId(), UserToRoomRelationProperties()));
        }
    }
}

void EngineEventHandler::onUserUpdated(const User& user, const User& oldUser)
{
    // Only the new status counts, not whether it changed: any update of an account that is not
    // Active ends the sessions it still has. An Active user whose name and password hash stay the
    // same keeps them.
    const bool endsSessions = user.userName() != oldUser.userName() || user.passwordHash() != oldUser.passwordHash()
        || user.status().value() != UserStatus::Active;
    if (endsSessions) {
        // Delayed so that the answer to the request that made the change still reaches the client.
        for (UserSession* session : m_server->userSessionPool()->userSessionsByUserId(user.userId())) {
            // Marked at once, although the object itself lives on for the delay.
            session->setEnding();
            // The session is the timer's context, so if it is destroyed sooner the timer never
            // fires on a dead object. Deletion happens later from the event loop, which also means
            // the list being walked here does not lose its sessions midway.
            QTimer::singleShot(kSessionDeletionDelayMs, Qt::PreciseTimer, session, &QObject::deleteLater);
        }
    }
    // A web access token was taken with the old password: the user takes a new one with the new.
    if (user.passwordHash() != oldUser.passwordHash()) {
        WebApiAccessTokens tokens = engine()->serverPropertyEngine()->webApiAccessTokens();
        // The tokens are a local copy, and remove() tells whether the user had one. Without an
        // entry nothing is written back.
        if (tokens.remove(user.userId())) {
            engine()->serverPropertyEngine()->setWebApiAccessTokens(tokens);
        }
    }
    m_dataSyncRequiredEventSender->addUserIds(engine()->userEngine()->relatedUserIds(user.userId()));
}

void EngineEventHandler::onUserPictureChanged(qint64 userId)
{
    // Read afresh instead of taken from the event, so clients get the picture as it is now, even
    // if it changed again since.
    UserPicture picture = engine()->userPictureEngine()->userPictureByUserId(userId);
    if (picture.isNull()) {
        // Clients learn of a deletion from a picture without an image.
        picture = UserPicture(userId, QByteArray(), UserPictureProperties(), 0, 0);
    }
    TcpConnectionFinder(m_server).forPresenceOf(userId).sendSharedToClient(
        OutgoingNetworkMessage::make(UserPictureChangedEvent(picture)));
}

void EngineEventHandler::onTextMessagesCreated(const TextMessageSet& textMessages)
{
    // Lives for this one event only, so connections opened or closed later are seen by the next.
    // Fifty new messages in one room cost a single look-up.
    RoomConnectionCache connections(m_server);
    for (const TextMessage& textMessage : textMessages) {
        onTextMessageCreated(textMessage, connections.byRoomId(textMessage.roomId()));
    }
}

void EngineEventHandler::onTextMessagesUpdated(const TextMessageSet& textMessages)
{
    const qint64 now = GreenTimerContext::now();
    // A fixed window shared by all rooms, not a sliding one: it begins with the first update
    // handled after the previous one ran out. If it began at 5000, an update at 5999 still adds to
    // the old counts, and one at 6000 clears them.
    if (now - m_textMessagesToldWindowStart >= kTextMessagesToldWindowMs) {
        m_textMessagesToldByRoomId.clear();
        m_textMessagesToldWindowStart = now;
    }
    // Grouped by room, since the limit and the recipients are both decided per room. Within a room
    // the messages keep the order of the set.
    QMap<qint64, QList<SharedOutgoingNetworkMessage>> eventsByRoomId;
    for (const TextMessage& textMessage : textMessages) {
        eventsByRoomId[textMessage.roomId()].append(OutgoingNetworkMessage::make(TextMessageUpdatedEvent(textMessage)));
    }
    const TcpConnectionFinder finder(m_server);
    for (auto it = eventsByRoomId.cbegin(); it != eventsByRoomId.cend(); ++it) {
        // A change of a few messages (a reaction, an edit) is always told as it is: many members
        // reacting at once must not turn into every member synchronising again.
        if (it.value().size() > TextMessagesUpdatedEngineEvent::kMaxTextMessagesToldOneByOne) {
            // A room not yet seen in this window is inserted with a count of 0.
            qsizetype& told = m_textMessagesToldByRoomId[it.key()];
            // Exactly the limit still goes out: with 60 told, a counted run of 68 makes 128 and is
            // sent, while 69 would make 129 and becomes a notice. A single run of 129 never fits,
            // even in a fresh window. Runs are never split.
            if (told + it.value().size() > kMaxTextMessagesToldPerRoom) {
                // Leaves before the count is raised, so a run turned into a notice uses up
                // nothing, and a shorter one later in the window may still fit.
                m_dataSyncRequiredEventSender->addUserIds(
                    engine()->userToRoomRelationEngine()->userIdsByRoomId(it.key()));
                continue;
            }
            told += it.value().size();
        }
        // As a run, each connection takes them in one append.
        finder.byRoomId(it.key()).sendSharedToEach(
            it.value().size() == 1 ? it.value().first() : OutgoingNetworkMessage::runOf(it.value()));
    }
}

// Unlike updates, deletions have no limit per window: each is told as an event carrying just the
// message id. The rooms are served in no particular order, but within a room the order of the list
// is kept.
void EngineEventHandler::onTextMessagesDeleted(const QList<TextMessage>& textMessages)
{
    // A step of a long discussion's deletion goes to each room's connections as one run.
    QHash<qint64, QList<SharedOutgoingNetworkMessage>> eventsByRoomId;
    for (const TextMessage& textMessage : textMessages) {
        eventsByRoomId[textMessage.roomId()].append(
            OutgoingNetworkMessage::make(TextMessageDeletedEvent(textMessage.textMessageId())));
    }
    const TcpConnectionFinder finder(m_server);
    for (auto it = eventsByRoomId.cbegin(); it != eventsByRoomId.cend(); ++it) {
        TcpConnectionFanOut(finder.byRoomId(it.key())).send(it.value());
    }
}

void EngineEventHandler::onTextMessageCreated(const TextMessage& textMessage, const TcpConnectionList& roomConnections)
{
    // Sent before any push is considered, so the early return below affects only the pushes.
    roomConnections.sendSharedToEach(OutgoingNetworkMessage::make(TextMessageCreatedEvent(textMessage)));
    // The builder is tested first, so without one the options are not read. They are read anew for
    // each message, and a changed setting counts from the next message on.
    if (!m_textMessagePushNotificationBuilder
        || !engine()->serverPropertyEngine()->pushNotificationOptions().isPushNotificationsEnabled()) {
        return;
    }
    // Recipients of pushes come from the session pool, not from the connections above, and nothing
    // here asks whether a session is connected: one session may get both the event and the push.
    const QList<UserSession*> sessions = m_server->userSessionPool()->userSessionsByRoomIds({ textMessage.roomId() });
    // The text is reduced once, for the first session pushed; the others share it.
    std::optional<TextMessagePushNotification> shared;
    for (const UserSession* session : sessions) {
        if (!isEligibleForTextMessagePushNotification(session, textMessage)) {
            continue;
        }
        // Stays empty until an eligible session turns up, so a message that nobody is pushed never
        // calls the builder.
        if (!shared) {
            shared = m_textMessagePushNotificationBuilder(engine(), textMessage);
        }
        // A copy for each session, so that one recipient's device token and encryption key never
        // end up in another's notification. Any further field that differs by recipient must be
        // set here as well, or all would get the builder's value.
        TextMessagePushNotification notification = *shared;
        notification.clientType = session->clientType();
        notification.deviceToken = session->clientDeviceToken();
        notification.userId = session->userId();
        notification.isClientSignedByProductionCertificate = session->isClientSignedByProductionCertificate();
        notification.encryptionKey = session->pushNotificationEncryptionKey();
        m_server->pushNotificationSender()->enqueueTextMessageNotification(notification);
    }
}

bool EngineEventHandler::isEligibleForTextMessagePushNotification(
    const UserSession* session, const TextMessage& textMessage) const
{
    // Any client type qualifies: a device token is what makes a push deliverable.
    if (session->clientDeviceToken().isEmpty() || session->userId() == textMessage.userId()) {
        return false;
    }
    const UserToRoomRelation relation
        = engine()->userToRoomRelationEngine()->userToRoomRelation(session->userId(), textMessage.roomId());
    // The session was listed for this room, yet the engine has no membership for it. It is logged
    // and gets no push, because there are no properties to read the muting from.
    if (relation.isNull()) {
        qCritical().noquote() << EngineErrors::userToRoomRelationNotFound(session->userId(), textMessage.roomId());
        return false;
    }
    return !relation.properties().isNotificationsMuted();
}

void EngineEventHandler::handle(const AttachmentUpdatedEngineEvent& event)
{
    const Attachment& attachment = event.attachment();
    // The room comes from the attachment itself; the message is fetched only to make sure that it
    // still exists. Without it clients are told nothing.
    if (engine()->textMessageEngine()->textMessageByTextMessageId(attachment.textMessageId()).isNull()) {
        logTextMessageNotFound(attachment.textMessageId());
        return;
    }
    TcpConnectionFinder(m_server)
        .byRoomId(attachment.roomId())
        .sendSharedToEach(OutgoingNetworkMessage::make(AttachmentUpdatedEvent(attachment)));
}

void EngineEventHandler::handle(const AttachmentDeletedEngineEvent& event)
{
    // The event is asked only for the attachment's and the message's ids, so the room has to come
    // from the message. The message must therefore still be stored when this event is handled;
    // otherwise the deletion is logged and not announced.
    const TextMessage textMessage = engine()->textMessageEngine()->textMessageByTextMessageId(event.textMessageId());
    if (textMessage.isNull()) {
        logTextMessageNotFound(event.textMessageId());
        return;
    }
    TcpConnectionFinder(m_server)
        .byRoomId(textMessage.roomId())
        .sendSharedToClient(OutgoingNetworkMessage::make(AttachmentDeletedEvent(event.attachmentId())));
}
