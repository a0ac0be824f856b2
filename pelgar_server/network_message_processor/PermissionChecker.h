#pragma once

#include "Permission.h"
#include "RequestPermissionTargets.h"

class Engine;

namespace client_server_protocol {
class NetworkMessage;
}

namespace network_message_processor_impl {

// Whether one user may perform one message now. Most types are judged by the engine's
// permission watchers for the target the message names, built for this one call; a few
// types are always allowed, a few have rules of their own, every other type is refused.
class PermissionChecker {
public:
    // How long after sending it a message still takes files as part of its sending.
    static constexpr qint64 kJustSentMessageAgeMs = 15000;

    PermissionChecker(qint64 requesterUserId, Engine* engine);

    Permission checkPermission(const client_server_protocol::NetworkMessage& message) const;

    // What the watchers of the message's type are built for, read from its fields; the type
    // alone for a type judged without a target.
    static RequestPermissionTargets targetsOf(const client_server_protocol::NetworkMessage& message);
    // Types every logged-in user may send; their handlers check whatever else they need.
    static bool isAllowedWithoutAsking(client_server_protocol::NetworkMessageType type);

private:
    Permission updateTextMessagePermission(const client_server_protocol::NetworkMessage& message) const;
    Permission createAttachmentPermission(const client_server_protocol::NetworkMessage& message) const;
    Permission userSessionInfosPermission(const client_server_protocol::NetworkMessage& message) const;
    Permission userReactionPermission(const client_server_protocol::NetworkMessage& message) const;
    Permission unexpected(const client_server_protocol::NetworkMessage& message) const;

    qint64 m_requesterUserId;
    Engine* m_engine;
};

} // namespace network_message_processor_impl
