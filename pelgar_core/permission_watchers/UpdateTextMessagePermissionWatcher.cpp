/*
 * Decides whether a text message may be edited and, if a new type was given, whether it may become
 * a message of that type. The public constructors feed one private constructor, whose flag tells
 * the two kinds of request apart. A type change has to pass the creation right for issues or
 * meetings first and then the same edit check as a plain change.
 */
#include "UpdateTextMessagePermissionWatcher.h"

#include "CreateIssuesPermissionWatcher.h"
#include "CreateMeetingsPermissionWatcher.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionChecks.h"
#include "PermissionReasonTexts.h"
#include "PermissionUtil.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"

// Regular only fills the parameter here: with the flag false, determinePermission() never looks at
// the type.
UpdateTextMessagePermissionWatcher::UpdateTextMessagePermissionWatcher(
    qint64 textMessageId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : UpdateTextMessagePermissionWatcher(
        textMessageId, false, TextMessageType::Regular, requesterUserId, engine, parent)
{
}

UpdateTextMessagePermissionWatcher::UpdateTextMessagePermissionWatcher(qint64 textMessageId,
    const TextMessageType& newTextMessageType, qint64 requesterUserId, Engine* engine, QObject* parent)
    : UpdateTextMessagePermissionWatcher(textMessageId, true, newTextMessageType, requesterUserId, engine, parent)
{
}

UpdateTextMessagePermissionWatcher::UpdateTextMessagePermissionWatcher(qint64 textMessageId, bool hasNewTextMessageType,
    const TextMessageType& newTextMessageType, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_textMessageId(textMessageId)
    , m_hasNewTextMessageType(hasNewTextMessageType)
    , m_newTextMessageType(newTextMessageType)
{
    refresh();
}

PermissionWatcher* UpdateTextMessagePermissionWatcher::clone(QObject* parent) const
{
    // Uses the private constructor to carry the flag over. The public one with a type would turn a
    // plain edit into a request to change the type to Regular.
    return new UpdateTextMessagePermissionWatcher(
        m_textMessageId, m_hasNewTextMessageType, m_newTextMessageType, requesterUserId(), engine(), parent);
}

Permission UpdateTextMessagePermissionWatcher::determinePermission() const
{
    const TextMessage textMessage = engine()->textMessageEngine()->textMessageByTextMessageId(m_textMessageId);
    if (textMessage.isNull()) {
        return Permission::denied(EngineErrors::textMessageNotFound(m_textMessageId));
    }
    if (m_hasNewTextMessageType) {
        if (m_newTextMessageType == textMessage.textMessageType()) {
            return Permission::denied(QStringLiteral("Text message is already has the same text message type"));
        }
        if (m_newTextMessageType == TextMessageType::Issue) {
            // A watcher on the stack, without a parent, that lives just for this question. Its own
            // permission is returned on refusal, so the caller gets the reason it gives.
            const CreateIssuesPermissionWatcher issues(textMessage.roomId(), requesterUserId(), engine(), nullptr);
            if (!issues.permission().isGranted()) {
                return issues.permission();
            }
        }
        if (m_newTextMessageType == TextMessageType::Meeting) {
            // Meetings also depend on whether the message has a parent, which the issue check
            // above does not ask for.
            const CreateMeetingsPermissionWatcher meetings(
                textMessage.roomId(), textMessage.hasParentTextMessage(), requesterUserId(), engine(), nullptr);
            if (!meetings.permission().isGranted()) {
                return meetings.permission();
            }
        }
    }
    // Reached by type changes too: the right to create an issue or meeting does not replace the
    // right to edit this message.
    return permission_watchers_impl::editOrDeleteTextMessagePermission(*this, textMessage);
}
