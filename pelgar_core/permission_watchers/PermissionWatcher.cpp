/*
 * Keeps one decision up to date: engine events lead to refresh(), which asks the subclass for the
 * current answer, stores it and signals a difference. The constructor only subscribes; each
 * subclass must call refresh() itself once its own members are set. Until then the stored answer
 * is a denial without a reason.
 */
#include "PermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "LogRateLimiter.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

#include <QDebug>

PermissionWatcher::PermissionWatcher(qint64 requesterUserId, Engine* engine, QObject* parent)
    : QObject(parent)
    , m_requesterUserId(requesterUserId)
    , m_engine(engine)
{
    // Through the virtual function, so that a subclass may filter the events.
    engine->connectEveryChange(this, &PermissionWatcher::onEngineEvent);
}

Permission PermissionWatcher::determinePermission() const
{
    qCritical() << "Implement me in subclass";
    return Permission::denied();
}

void PermissionWatcher::onEngineEvent(const EngineEvent& /*engineEvent*/)
{
    refresh();
}

void PermissionWatcher::refresh()
{
    const Permission permission = determinePermission();
    // The comparison covers the reason text too, so a denial whose reason changes is also
    // signalled.
    if (permission == m_permission) {
        return;
    }
    // Stored before the signal, so a directly connected slot that calls permission() gets the new
    // answer.
    m_permission = permission;
    emit changed();
}

bool PermissionWatcher::isRequesterActiveAdmin() const
{
    return isActiveAdmin(m_engine->userEngine()->userByUserId(m_requesterUserId));
}

bool PermissionWatcher::isActiveAdmin(const User& user) const
{
    return !user.isNull() && user.isAdmin() && user.status() == UserStatus::Active;
}

bool PermissionWatcher::isRoomModerator(qint64 roomId) const
{
    const UserToRoomRelation relation
        = m_engine->userToRoomRelationEngine()->userToRoomRelation(m_requesterUserId, roomId);
    // Callers that expect non-members should test the relation themselves, to avoid this log
    // entry.
    if (relation.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userToRoomRelationNotFound(m_requesterUserId, roomId);
        return false;
    }
    return relation.properties().isModerator();
}
