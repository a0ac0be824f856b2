/*
 * Decides whether a user may send a given message. checkPermission goes through three steps in
 * order: types granted outright, types with a judge overload of their own, and the rest by
 * requestPermission with the targets read from the message; a type that gets no verdict is denied
 * and logged. The switches behind these steps get their cases from the shared request and relay
 * tables through macros, so a type's table row settles which step takes it. The judge overloads
 * consult stored data where the message alone cannot decide.
 */
#include "PermissionChecker.h"

#include "AllNetworkMessages.h"
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "DownloadAttachmentPermissionWatcher.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "LogRateLimiter.h"
#include "ReadRoomContentPermissionWatcher.h"
#include "RenameOrDeleteAttachmentPermissionWatcher.h"
#include "RequestHandlerTable.h"
#include "RequestPermissionWatchers.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

#include <QDateTime>
#include <QDebug>

using client_server_protocol::NetworkMessage;
using client_server_protocol::NetworkMessageType;

namespace network_message_processor_impl {

namespace {

// The cast is not checked at run time, so M must be the class of the message's type. The generated
// cases that call this have just matched that type.
template <typename M> const M& permissionCheckedMessageAs(const NetworkMessage& message)
{
    return static_cast<const M&>(message);
}

} // namespace

PermissionChecker::PermissionChecker(qint64 requesterUserId, Engine* engine)
    : m_requesterUserId(requesterUserId)
    , m_engine(engine)
{
}

// The table's rows, read by the kind of their permission: PELGAR_CHECKER_<step>_<kind>(name,
// permission) for each request type and relayed message.
#define PELGAR_CHECKER_ROWS(step)                                                                                      \
    PELGAR_REQUEST_HANDLERS(PELGAR_CHECKER_REQUEST_ROW_##step)                                                         \
    PELGAR_RELAYED_MESSAGES(PELGAR_CHECKER_RELAYED_ROW_##step)
// Pastes the step and the permission's kind into the name of the macro applied to the row: step
// TARGETS and kind Watched give PELGAR_CHECKER_TARGETS_Watched(name, permission). Each step
// therefore defines a macro for each of the six kinds; a new kind needs one in all three steps, or
// the switch does not compile.
#define PELGAR_CHECKER_ROW(step, name, permission)                                                                     \
    PELGAR_PERMISSION_PASTE(PELGAR_CHECKER_##step##_, PELGAR_PERMISSION_KIND_##permission)(name, permission)

bool PermissionChecker::isAllowedWithoutAsking(NetworkMessageType type)
{
// A granted type puts out a bare case label, and these labels fall through to the one return true
// after the rows. The other types put out nothing and end in the default.
#define PELGAR_CHECKER_GRANTED(name, permission) case NetworkMessageType::name:
#define PELGAR_CHECKER_NOT_GRANTED(name, permission)
// admit lets pre-login requests through before any checker is asked. One that is checked all the
// same is not granted here and goes on to the later steps.
#define PELGAR_CHECKER_ALLOWED_PreLogin PELGAR_CHECKER_NOT_GRANTED
#define PELGAR_CHECKER_ALLOWED_Anyone PELGAR_CHECKER_GRANTED
// Treated like Anyone: the checker holds a user id and an engine, and knows nothing of the
// session.
#define PELGAR_CHECKER_ALLOWED_AnySession PELGAR_CHECKER_GRANTED
#define PELGAR_CHECKER_ALLOWED_Admins PELGAR_CHECKER_NOT_GRANTED
#define PELGAR_CHECKER_ALLOWED_Watched PELGAR_CHECKER_NOT_GRANTED
#define PELGAR_CHECKER_ALLOWED_Judged PELGAR_CHECKER_NOT_GRANTED
// Request rows have a state column that relayed rows lack, so each table needs its own adapter to
// bring a row down to the name and permission used here.
#define PELGAR_CHECKER_REQUEST_ROW_ALLOWED(value, name, state, permission) PELGAR_CHECKER_ROW(ALLOWED, name, permission)
#define PELGAR_CHECKER_RELAYED_ROW_ALLOWED(value, name, permission) PELGAR_CHECKER_ROW(ALLOWED, name, permission)
    switch (type.value()) {
        PELGAR_CHECKER_ROWS(ALLOWED)
        return true;
    default:
        return false;
    }
#undef PELGAR_CHECKER_RELAYED_ROW_ALLOWED
#undef PELGAR_CHECKER_REQUEST_ROW_ALLOWED
#undef PELGAR_CHECKER_ALLOWED_Judged
#undef PELGAR_CHECKER_ALLOWED_Watched
#undef PELGAR_CHECKER_ALLOWED_Admins
#undef PELGAR_CHECKER_ALLOWED_AnySession
#undef PELGAR_CHECKER_ALLOWED_Anyone
#undef PELGAR_CHECKER_ALLOWED_PreLogin
#undef PELGAR_CHECKER_NOT_GRANTED
#undef PELGAR_CHECKER_GRANTED
}

RequestPermissionTargets PermissionChecker::targetsOf(const NetworkMessage& message)
{
    using namespace client_server_protocol;
    RequestPermissionTargets t;
    t.type = message.type();
// Turns each target listed for a permission into an assignment: T(roomId, x) becomes t.roomId =
// x;. The expansion relies on the local name t, and a listed value may read the message through r,
// so neither can be renamed here alone.
#define T(field, value) t.field = value;
// Kinds mapped to this have no case, so their messages reach the default with only the type filled
// in.
#define PELGAR_CHECKER_NO_TARGETS(name, permission)
#define PELGAR_CHECKER_TARGETS_PreLogin PELGAR_CHECKER_NO_TARGETS
#define PELGAR_CHECKER_TARGETS_Anyone PELGAR_CHECKER_NO_TARGETS
#define PELGAR_CHECKER_TARGETS_AnySession PELGAR_CHECKER_NO_TARGETS
#define PELGAR_CHECKER_TARGETS_Admins PELGAR_CHECKER_NO_TARGETS
#define PELGAR_CHECKER_TARGETS_Judged PELGAR_CHECKER_NO_TARGETS
// Each case casts the message to the class named like its type, fills in the targets and returns,
// so none runs into the next. Targets that do not read the message leave r unused, hence the
// attribute.
#define PELGAR_CHECKER_TARGETS_Watched(name, permission)                                                               \
    case NetworkMessageType::name: {                                                                                   \
        [[maybe_unused]] const auto& r = permissionCheckedMessageAs<name>(message);                                    \
        PELGAR_PERMISSION_TARGETS_##permission return t;                                                               \
    }
#define PELGAR_CHECKER_REQUEST_ROW_TARGETS(value, name, state, permission) PELGAR_CHECKER_ROW(TARGETS, name, permission)
#define PELGAR_CHECKER_RELAYED_ROW_TARGETS(value, name, permission) PELGAR_CHECKER_ROW(TARGETS, name, permission)
    switch (message.type().value()) {
        PELGAR_CHECKER_ROWS(TARGETS)
    default:
        // Judged without a target, or by no watcher at all.
        return t;
    }
#undef PELGAR_CHECKER_RELAYED_ROW_TARGETS
#undef PELGAR_CHECKER_REQUEST_ROW_TARGETS
#undef PELGAR_CHECKER_TARGETS_Watched
#undef PELGAR_CHECKER_TARGETS_Judged
#undef PELGAR_CHECKER_TARGETS_Admins
#undef PELGAR_CHECKER_TARGETS_AnySession
#undef PELGAR_CHECKER_TARGETS_Anyone
#undef PELGAR_CHECKER_TARGETS_PreLogin
#undef PELGAR_CHECKER_NO_TARGETS
#undef T
}

std::optional<Permission> PermissionChecker::judged(const NetworkMessage& message) const
{
    using namespace client_server_protocol;
#define PELGAR_CHECKER_NOT_JUDGED(name, permission)
#define PELGAR_CHECKER_JUDGED_PreLogin PELGAR_CHECKER_NOT_JUDGED
#define PELGAR_CHECKER_JUDGED_Anyone PELGAR_CHECKER_NOT_JUDGED
#define PELGAR_CHECKER_JUDGED_AnySession PELGAR_CHECKER_NOT_JUDGED
#define PELGAR_CHECKER_JUDGED_Admins PELGAR_CHECKER_NOT_JUDGED
#define PELGAR_CHECKER_JUDGED_Watched PELGAR_CHECKER_NOT_JUDGED
// The judge overload is picked by the message's class, so marking a type as Judged in the table
// calls for an overload that takes that class.
#define PELGAR_CHECKER_JUDGED_Judged(name, permission)                                                                 \
    case NetworkMessageType::name:                                                                                     \
        return judge(permissionCheckedMessageAs<name>(message));
#define PELGAR_CHECKER_REQUEST_ROW_JUDGED(value, name, state, permission) PELGAR_CHECKER_ROW(JUDGED, name, permission)
#define PELGAR_CHECKER_RELAYED_ROW_JUDGED(value, name, permission) PELGAR_CHECKER_ROW(JUDGED, name, permission)
    switch (message.type().value()) {
        PELGAR_CHECKER_ROWS(JUDGED)
    default:
        // No value is not a denial: it sends checkPermission on to its last step.
        return std::nullopt;
    }
#undef PELGAR_CHECKER_RELAYED_ROW_JUDGED
#undef PELGAR_CHECKER_REQUEST_ROW_JUDGED
#undef PELGAR_CHECKER_JUDGED_Judged
#undef PELGAR_CHECKER_JUDGED_Watched
#undef PELGAR_CHECKER_JUDGED_Admins
#undef PELGAR_CHECKER_JUDGED_AnySession
#undef PELGAR_CHECKER_JUDGED_Anyone
#undef PELGAR_CHECKER_JUDGED_PreLogin
#undef PELGAR_CHECKER_NOT_JUDGED
}

#undef PELGAR_CHECKER_ROW
#undef PELGAR_CHECKER_ROWS

Permission PermissionChecker::checkPermission(const NetworkMessage& message) const
{
    if (isAllowedWithoutAsking(message.type())) {
        return Permission::granted();
    }
    // Tests whether there is a verdict, not whether it is a grant, so a judge's denial ends the
    // check too.
    if (const std::optional<Permission> permission = judged(message)) {
        return *permission;
    }
    const std::optional<Permission> permission = requestPermission(targetsOf(message), m_requesterUserId, m_engine);
    // An empty result means no rule covers this type, which is reported apart from an ordinary
    // denial.
    if (!permission.has_value()) {
        return unexpected(message);
    }
    return *permission;
}

Permission PermissionChecker::judge(const client_server_protocol::UpdateTextMessageRequest& request) const
{
    // The stored message is needed to tell whether the request changes the type or merely repeats
    // it.
    const TextMessage stored = m_engine->textMessageEngine()->textMessageByTextMessageId(request.textMessageId());
    if (stored.isNull()) {
        return Permission::denied(EngineErrors::textMessageNotFound(request.textMessageId()));
    }
    RequestPermissionTargets targets;
    targets.type = request.type();
    targets.textMessageId = request.textMessageId();
    // Only a change of type is judged as one.
    if (!(request.textMessageType() == stored.textMessageType())) {
        // An edit that sends the type already stored leaves this field at its default, and is then
        // judged by the request type and the message id.
        targets.textMessageType = request.textMessageType();
    }
    // A missing verdict becomes a denial here, because judged passes this result on as final and
    // checkPermission does not reach unexpected.
    return requestPermission(targets, m_requesterUserId, m_engine).value_or(Permission::denied());
}

Permission PermissionChecker::judge(const client_server_protocol::CreateAttachmentRequest& request) const
{
    TextMessageEngine* textMessages = m_engine->textMessageEngine();
    // The message the attachment will join: without an id, the requester's newest in the room.
    const TextMessage textMessage = request.textMessageId() == -1
        ? textMessages->lastTextMessageByUserIdAndRoomId(m_requesterUserId, request.roomId())
        : textMessages->textMessageByTextMessageId(request.textMessageId());
    // Covers both lookups: an id that finds no message, and a room where none of the requester's
    // messages is found.
    if (textMessage.isNull()) {
        return Permission::denied(EngineErrors::textMessageNotFound(request.textMessageId()));
    }
    RequestPermissionTargets targets;
    targets.type = request.type();
    // Files for a message its author has just sent (to carry them) are judged as part of a new
    // message; adding files to any other message needs the right to change that message.
    const bool isJustSentByRequester = textMessage.userId() == m_requesterUserId
        && textMessage.createdUtcMillis() > QDateTime::currentMSecsSinceEpoch() - kJustSentMessageAgeMs;
    // Both conditions must hold, the author and the age. The comparison is strict, so a message
    // exactly kJustSentMessageAgeMs old is already judged as a change to an existing one.
    if (isJustSentByRequester) {
        // Taken from the stored message, not from the request, whose room id matters only when it
        // gives no message id.
        targets.roomId = textMessage.roomId();
        targets.isInDiscussion = textMessage.hasParentTextMessage();
    } else {
        // Only the message id is set on this branch and only room targets on the other, so the two
        // ways of judging do not mix.
        targets.textMessageId = textMessage.textMessageId();
    }
    return requestPermission(targets, m_requesterUserId, m_engine).value_or(Permission::denied());
}

Permission PermissionChecker::judge(const client_server_protocol::UserSessionInfosRequest& request) const
{
    // One's own sessions, or anybody's for an administrator, whatever the account's status.
    const qint64 userId = request.userId();
    // The ids are compared first, so asking about oneself needs no user lookup.
    if (userId == m_requesterUserId || m_engine->userEngine()->userByUserId(m_requesterUserId).isAdmin()) {
        return Permission::granted();
    }
    return Permission::denied();
}

Permission PermissionChecker::judge(const client_server_protocol::SetTextMessageUserReactionRequest& request) const
{
    // The request is judged by the room the stored message belongs to.
    const TextMessage textMessage = m_engine->textMessageEngine()->textMessageByTextMessageId(request.textMessageId());
    // A missing message is the handler's to answer, in its own words.
    if (textMessage.isNull()) {
        return Permission::granted();
    }
    // Whoever may read a message may react to it.
    return ReadRoomContentPermissionWatcher(textMessage.roomId(), m_requesterUserId, m_engine, nullptr).permission();
}

Permission PermissionChecker::judge(const client_server_protocol::SetAttachmentThumbnailRequest& request) const
{
    const qint64 attachmentId = request.attachmentId();
    const Attachment attachment = m_engine->attachmentEngine()->attachmentByAttachmentId(attachmentId);
    // A missing attachment is the handler's to answer, in its own words.
    if (attachment.isNull()) {
        return Permission::granted();
    }
    // Whoever may fetch the preview may make the first one: clients make previews for each
    // other. Replacing or erasing one is a change to the attachment, left to those who may
    // rename it.
    const Permission reader
        = DownloadAttachmentPermissionWatcher(attachmentId, m_requesterUserId, m_engine, nullptr).permission();
    // Whoever may not fetch the attachment gets that denial. Without a thumbnail the right to
    // fetch is enough; with one, the rename-or-delete watcher has the last word.
    if (!reader.isGranted() || !attachment.properties().hasThumbnail()) {
        return reader;
    }
    return RenameOrDeleteAttachmentPermissionWatcher(attachmentId, m_requesterUserId, m_engine, nullptr).permission();
}

Permission PermissionChecker::judge(const client_server_protocol::SetRemoteControlEnabledRequest& request) const
{
    // Withdrawing is always allowed; a grant is for members of a room the requester is in.
    if (request.enabledUserIds().isEmpty()) {
        // Returned before the room is looked at, so a requester who has left the room can still
        // withdraw.
        return Permission::granted();
    }
    const Permission member
        = ReadRoomContentPermissionWatcher(request.roomId(), m_requesterUserId, m_engine, nullptr).permission();
    if (!member.isGranted()) {
        return member;
    }
    UserToRoomRelationEngine* relations = m_engine->userToRoomRelationEngine();
    // One user outside the room refuses the whole request. If 5, 8 and 9 come in that order and
    // only 5 is a member, the denial names 8 and 9 is not looked up.
    for (const qint64 userId : request.enabledUserIds()) {
        if (relations->userToRoomRelation(userId, request.roomId()).isNull()) {
            return Permission::denied(EngineErrors::userToRoomRelationNotFound(userId, request.roomId()));
        }
    }
    return Permission::granted();
}

Permission PermissionChecker::unexpected(const NetworkMessage& message) const
{
    const QString text = QStringLiteral("Unexpected NetworkMessage: ") + message.toString();
    // Logged with the message's own text; NetworkMessageProcessorImpl::checkPermission logs the
    // denial as well, so one such message can leave two lines.
    REDUV_LIMITED_WARNING().noquote() << text;
    return Permission::denied(QStringLiteral("PermissionManager: ") + text);
}

void logPermissionDenial(
    const client_server_protocol::NetworkMessageType& type, qint64 userId, Engine* engine, const QString& reasonText)
{
    // Looked up just for the name in the line; a user who is not found is logged with an empty
    // name.
    const User user = engine->userEngine()->userByUserId(userId);
    // One arg call with three values fills all the markers in a single pass, so a "%3" inside a
    // user name stays as it is. Chained calls would replace it with the reason.
    REDUV_LIMITED_WARNING().noquote() << QStringLiteral(
        "Permission denied, operation '%1', user '%2', denial reason: '%3'")
                                             .arg(type.name(), user.isNull() ? QString() : user.userName(),
                                                 reasonText.isEmpty() ? QStringLiteral("Not specified") : reasonText);
}

} // namespace network_message_processor_impl
