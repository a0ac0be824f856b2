/*
 * Decides whether one user may delete one text message. It looks the message up afresh on each
 * decision and leaves the rule itself to the check shared with editing, so both actions give the
 * same answer and reason texts.
 */
#include "DeleteTextMessagePermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionChecks.h"
#include "PermissionReasonTexts.h"
#include "PermissionUtil.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"

DeleteTextMessagePermissionWatcher::DeleteTextMessagePermissionWatcher(
    qint64 textMessageId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_textMessageId(textMessageId)
{
    // The first decision needs m_textMessageId, so it follows the member initialisers.
    refresh();
}

PermissionWatcher* DeleteTextMessagePermissionWatcher::clone(QObject* parent) const
{
    return new DeleteTextMessagePermissionWatcher(m_textMessageId, requesterUserId(), engine(), parent);
}

Permission DeleteTextMessagePermissionWatcher::determinePermission() const
{
    const TextMessage textMessage = engine()->textMessageEngine()->textMessageByTextMessageId(m_textMessageId);
    // The shared rule reads the message's room and author, so a missing message must be turned
    // away first.
    if (textMessage.isNull()) {
        return Permission::denied(EngineErrors::textMessageNotFound(m_textMessageId));
    }
    return permission_watchers_impl::editOrDeleteTextMessagePermission(*this, textMessage);
}
