/*
 * Builds one user's chart straight from the engines and keeps no result between calls. The user's
 * rooms and the visible users are reduced to maps from id to last-modified time, and the
 * memberships of those rooms complete the chart.
 */
#include "UsersToRoomsChartBuilder.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "LogRateLimiter.h"
#include "Room.h"
#include "RoomEngine.h"
#include "RoomSet.h"
#include "TextMessageEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSet.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"
#include "UsersToRoomsChart.h"

#include <QDebug>
#include <QMap>

UsersToRoomsChartBuilder::UsersToRoomsChartBuilder(qint64 userId, Engine* engine)
    : m_userId(userId)
    , m_engine(engine)
{
}

UsersToRoomsChart UsersToRoomsChartBuilder::build()
{
    const RoomSet rooms = m_engine->roomEngine()->roomsByUserId(m_userId);
    QMap<qint64, qint64> userIdToLastModified;
    for (const User& user : visibleUsers()) {
        userIdToLastModified.insert(user.userId(), user.lastModifiedUtcMillis());
    }
    QMap<qint64, qint64> roomIdToLastModified;
    for (const Room& room : rooms) {
        roomIdToLastModified.insert(room.roomId(), room.lastModifiedUtcMillis());
    }
    // Asked for with the ids of the rooms just charted, so that rooms and memberships match.
    const UserToRoomRelationSet relations
        = m_engine->userToRoomRelationEngine()->userToRoomRelationsByRoomIds(rooms.roomIds().list());
    return UsersToRoomsChart(m_userId, userIdToLastModified, roomIdToLastModified, relations);
}

UserSet UsersToRoomsChartBuilder::visibleUsers()
{
    UserEngine* userEngine = m_engine->userEngine();
    const User user = userEngine->userByUserId(m_userId);
    UserSet users;
    // A user who is not found takes the membership path, like any non-administrator.
    if (!user.isNull() && user.isAdmin()) {
        users = userEngine->allUsers();
    } else {
        UserToRoomRelationEngine* relationEngine = m_engine->userToRoomRelationEngine();
        const QList<qint64> roomIds = relationEngine->roomIdsByUserId(m_userId);
        QList<qint64> userIds;
        for (const qint64 roomId : roomIds) {
            userIds.append(relationEngine->userIdsByRoomId(roomId));
        }
        // Former members who wrote in the room stay visible.
        for (const qint64 roomId : roomIds) {
            userIds.append(m_engine->textMessageEngine()->distinctUserIdsByRoomId(roomId).list());
        }
        // FlatSet removes repeats: members 3 and 5 with authors 5 and 9 give 3, 5 and 9.
        users = userEngine->usersByUserIds(FlatSet<qint64>(userIds).list());
    }
    // Added separately, because a user in no room would otherwise be absent from their own chart.
    const User self = userEngine->userByUserId(m_userId);
    if (self.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userNotFound(m_userId);
    } else {
        users.insert(self);
    }
    return users;
}
