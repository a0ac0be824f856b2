#pragma once

#include "Attachment.h"
#include "Permission.h"
#include "TextMessage.h"

#include <optional>

class Engine;
class PermissionWatcher;
class User;

// Steps that several watchers' rules share, with the same texts.
namespace permission_watchers_impl {

// The denial for a requester who is missing (by his id) or not Active (with the given text).
std::optional<Permission> missingOrInactiveRequesterDenial(
    const User& user, qint64 requesterUserId, const QString& inactiveText);

// An attachment and its text message, or the denial for whichever of them is missing.
struct AttachmentAndTextMessage {
    Attachment attachment;
    TextMessage textMessage;
    std::optional<Permission> denial;
};
AttachmentAndTextMessage attachmentAndTextMessage(Engine* engine, qint64 attachmentId);

// Editing or deleting a text message: a moderator of its room or an administrator may, its
// author by his right for his own messages in its thread, nobody else.
Permission editOrDeleteTextMessagePermission(const PermissionWatcher& watcher, const TextMessage& textMessage);

} // namespace permission_watchers_impl
