#pragma once

#include "TextMessagePushNotification.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>

class AttachmentDeletedEngineEvent;
class AttachmentUpdatedEngineEvent;
class DataSyncRequiredEventSender;
class Engine;
class EngineEvent;
class PelgarServer;
class ServerPropertyChangedEngineEventHandler;
class TcpConnectionList;
class TextMessage;
class TextMessageSet;
class User;
class UserSession;

// The server's listener on every engine change: client events on the connections of the users
// concerned, coalesced data-sync notices, push notifications of new messages, and the end of
// the sessions of an account whose credentials or standing changed. Runs on the main thread
// inside the engine's emission, so its own engine writes come back to it re-entrantly.
class EngineEventHandler : public QObject {
public:
    static constexpr int kSessionDeletionDelayMs = 1000;
    // Of each room, the most messages of large changes (more than web clients are told one by
    // one) told one by one within a window: the read marks of a long scroll reach the members as
    // events, far cheaper than every member synchronising again. Past it they get a data-sync
    // notice instead, so that the marks of a long history cannot flood a connection with a frame
    // per message. Smaller changes are always told as they are.
    static constexpr qsizetype kMaxTextMessagesToldPerRoom = 128;
    static constexpr qint64 kTextMessagesToldWindowMs = 1000;

    // The request-processing layer builds the push texts; it is handed in, since that layer
    // depends on the server core. It gives what every recipient of the message shares (title,
    // body, server, room, message), asked once per message; each recipient session fills in
    // its own client type, device token, user, certificate flag and encryption key.
    using TextMessagePushNotificationBuilder = std::function<TextMessagePushNotification(Engine*, const TextMessage&)>;

    explicit EngineEventHandler(PelgarServer* server);

    // Until one is set, new messages cause no push notifications.
    void setTextMessagePushNotificationBuilder(const TextMessagePushNotificationBuilder& builder);

    void onEngineEvent(const EngineEvent& event);

private:
    void onUserCreated(qint64 userId);
    void onUserUpdated(const User& user, const User& oldUser);
    void onUserPictureChanged(qint64 userId);
    void onTextMessagesCreated(const TextMessageSet& textMessages);
    void onTextMessagesUpdated(const TextMessageSet& textMessages);
    void onTextMessagesDeleted(const QList<TextMessage>& textMessages);
    void onTextMessageCreated(const TextMessage& textMessage, const TcpConnectionList& roomConnections);
    bool isEligibleForTextMessagePushNotification(const UserSession* session, const TextMessage& textMessage) const;
    void handle(const AttachmentUpdatedEngineEvent& event);
    void handle(const AttachmentDeletedEngineEvent& event);
    Engine* engine() const;

    PelgarServer* const m_server;
    DataSyncRequiredEventSender* m_dataSyncRequiredEventSender;
    ServerPropertyChangedEngineEventHandler* m_serverPropertyChangedEngineEventHandler;
    TextMessagePushNotificationBuilder m_textMessagePushNotificationBuilder;
    // Room id to the changed messages told one by one since the window began (green clock).
    QHash<qint64, qsizetype> m_textMessagesToldByRoomId;
    qint64 m_textMessagesToldWindowStart = 0;
};
