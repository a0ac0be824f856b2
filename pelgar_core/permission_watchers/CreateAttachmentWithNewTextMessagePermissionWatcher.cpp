/*
 * Decides whether files may be sent with a message that does not exist yet, so the caller names
 * the room and says whether the message belongs to a discussion. Membership is checked first, then
 * the effective room permission.
 */
#include "CreateAttachmentWithNewTextMessagePermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionUtil.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

CreateAttachmentWithNewTextMessagePermissionWatcher::CreateAttachmentWithNewTextMessagePermissionWatcher(
    qint64 roomId, bool isInDiscussion, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
    , m_isInDiscussion(isInDiscussion)
{
    refresh();
}

PermissionWatcher* CreateAttachmentWithNewTextMessagePermissionWatcher::clone(QObject* parent) const
{
    return new CreateAttachmentWithNewTextMessagePermissionWatcher(
        m_roomId, m_isInDiscussion, requesterUserId(), engine(), parent);
}

Permission CreateAttachmentWithNewTextMessagePermissionWatcher::determinePermission() const
{
    // Gives a non-member the specific reason that the relation was not found, which the plain
    // result below could not tell.
    if (engine()->userToRoomRelationEngine()->userToRoomRelation(requesterUserId(), m_roomId).isNull()) {
        return Permission::denied(EngineErrors::userToRoomRelationNotFound(requesterUserId(), m_roomId));
    }
    // The flag picks which file permission is asked for, in a discussion or outside one.
    return Permission(PermissionUtil::effectiveRoomPermissions(requesterUserId(), m_roomId, engine())
                          .canSendFilesIntoRoom(m_isInDiscussion)
        == PermissionState::Granted);
}
