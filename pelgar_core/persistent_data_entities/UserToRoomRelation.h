/*
 * Ties one user to one room, together with the settings of that membership. A default-made
 * relation is null and has both ids 0, while the constructor with arguments gives a non-null one.
 */
#pragma once

#include "CopyWith.h"
#include "UserToRoomRelationProperties.h"

// A user is a member of a room exactly when this relation exists.
class UserToRoomRelation {
public:
    UserToRoomRelation() = default;
    UserToRoomRelation(qint64 userId, qint64 roomId, const UserToRoomRelationProperties& properties);

    bool isNull() const { return m_isNull; }
    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }
    UserToRoomRelationProperties properties() const { return m_properties; }

    // The ids, which form the key in a set, stay the same, so the copy can take the place of the
    // original there.
    UserToRoomRelation withProperties(const UserToRoomRelationProperties& properties) const
    {
        return copyWith(*this, &UserToRoomRelation::m_properties, properties);
    }

private:
    bool m_isNull = true;
    qint64 m_userId = 0;
    qint64 m_roomId = 0;
    UserToRoomRelationProperties m_properties;
};
