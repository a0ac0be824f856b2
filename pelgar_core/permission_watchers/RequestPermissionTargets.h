#pragma once

#include "NetworkMessageType.h"
#include "TextMessageType.h"
#include "UserStatus.h"

#include <QList>

#include <optional>

// What a request names that its permission watchers are built for; each request type reads
// only the fields it has.
struct RequestPermissionTargets {
    client_server_protocol::NetworkMessageType type;
    qint64 roomId = 0;
    qint64 textMessageId = 0;
    qint64 attachmentId = 0;
    // The other user: the partner of a private room, or the user acted upon.
    qint64 userId = 0;
    QList<qint64> roomIds;
    QList<qint64> attachmentIds;
    // The new moderator or administrator flag.
    bool flag = false;
    // Whether the message written, or carried into, is a reply in a discussion.
    bool isInDiscussion = false;
    std::optional<TextMessageType> textMessageType;
    UserStatus userStatus = UserStatus::Active;
    // A new message that carries attachments must also be allowed to carry files.
    bool carriesAttachments = false;
};
