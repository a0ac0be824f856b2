#pragma once

#include "Permission.h"
#include "RequestPermissionTargets.h"

#include <optional>

class Engine;

namespace client_server_protocol {
class CreateAttachmentRequest;
class NetworkMessage;
class NetworkMessageType;
class SetAttachmentThumbnailRequest;
class SetRemoteControlEnabledRequest;
class SetTextMessageUserReactionRequest;
class UpdateTextMessageRequest;
class UserSessionInfosRequest;
} // namespace client_server_protocol

namespace network_message_processor_impl {

// Whether one user may perform one message now, as the permission of its type in the request
// handler table declares it: most types are judged by the engine's permission watchers of their
// rule for the targets the message names, built for this one call; some are allowed to every
// session, a few are judged here (judge()), every other type is refused.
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
    // The types declared Judged, one each.
    Permission judge(const client_server_protocol::UpdateTextMessageRequest& request) const;
    Permission judge(const client_server_protocol::CreateAttachmentRequest& request) const;
    Permission judge(const client_server_protocol::UserSessionInfosRequest& request) const;
    Permission judge(const client_server_protocol::SetTextMessageUserReactionRequest& request) const;
    Permission judge(const client_server_protocol::SetAttachmentThumbnailRequest& request) const;
    Permission judge(const client_server_protocol::SetRemoteControlEnabledRequest& request) const;
    // The decision of judge() for a type declared Judged; nothing for any other.
    std::optional<Permission> judged(const client_server_protocol::NetworkMessage& message) const;
    Permission unexpected(const client_server_protocol::NetworkMessage& message) const;

    qint64 m_requesterUserId;
    Engine* m_engine;
};

// The warning every refusal of a user's message leaves, the gate's and those a handler or a
// relay makes itself, so that the log shows each attempt alike.
void logPermissionDenial(
    const client_server_protocol::NetworkMessageType& type, qint64 userId, Engine* engine, const QString& reasonText);

} // namespace network_message_processor_impl
