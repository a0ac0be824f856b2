/*
 * Builds a non-null relation; the ids are taken as given, unchecked.
 */
#include "UserToRoomRelation.h"

UserToRoomRelation::UserToRoomRelation(qint64 userId, qint64 roomId, const UserToRoomRelationProperties& properties)
    : m_isNull(false)
    , m_userId(userId)
    , m_roomId(roomId)
    , m_properties(properties)
{
}
