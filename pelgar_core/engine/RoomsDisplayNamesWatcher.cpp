/*
 * Works out the name of a room for each viewer, keeps it, and recomputes kept names when an event
 * may alter them. The first request for a room and viewer fills the cache; later events about a
 * user, a room or the basic global permissions lead to updateRoomDisplayNames, which looks only at
 * names already asked for and signals those that came out different. Because a kept name is
 * returned without a check, its freshness rests on the connection made in instance().
 */
#include "RoomsDisplayNamesWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "LogRateLimiter.h"
#include "Room.h"
#include "RoomDeletedEngineEvent.h"
#include "RoomEngine.h"
#include "RoomUpdatedEngineEvent.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSet.h"
#include "UserToRoomRelationEngine.h"
#include "UserUpdatedEngineEvent.h"

#include <QDebug>
#include <QMultiMap>
#include <QStringList>

#include <algorithm>

namespace {

const QString& roomsDisplayNamesWatcherObjectName()
{
    static const QString name = QStringLiteral("RoomsDisplayNamesWatcher::instance");
    return name;
}

} // namespace

RoomsDisplayNamesWatcher::RoomsDisplayNamesWatcher(Engine* engine)
    : QObject(engine)
    , m_engine(engine)
{
}

RoomsDisplayNamesWatcher* RoomsDisplayNamesWatcher::instance(Engine* engine)
{
    RoomsDisplayNamesWatcher* watcher = engine->findChild<RoomsDisplayNamesWatcher*>(
        roomsDisplayNamesWatcherObjectName(), Qt::FindDirectChildrenOnly);
    if (watcher != nullptr) {
        return watcher;
    }
    watcher = new RoomsDisplayNamesWatcher(engine);
    engine->connectEveryChange(watcher, &RoomsDisplayNamesWatcher::onEngineEvent);
    watcher->setObjectName(roomsDisplayNamesWatcherObjectName());
    return watcher;
}

QString RoomsDisplayNamesWatcher::roomDisplayName(qint64 roomId, qint64 myUserId)
{
    // A missing room or viewer gives a null QString here, which serves as the mark for "not
    // cached"; value() also leaves no empty entry behind, as operator[] would. This works because
    // the computed name falls back to the room's id and is never null.
    const QString cached = m_roomDisplayNames.value(roomId).value(myUserId);
    if (!cached.isNull()) {
        return cached;
    }
    const QString name = computeRoomDisplayName(roomId, myUserId);
    m_roomDisplayNames[roomId].insert(myUserId, name);
    return name;
}

void RoomsDisplayNamesWatcher::setPersonalNamesVisibility(std::function<bool(qint64 viewerUserId)> mayKnowPersonalNames)
{
    m_mayKnowPersonalNames = std::move(mayKnowPersonalNames);
    // Names made under the former rule are dropped without a signal and computed again on the next
    // request.
    m_roomDisplayNames.clear();
}

// In private room 12 with members 3 and 5, viewer 3 gets the display name of 5, or the user name
// of 5 when personal names are withheld. With 3 as the only member left no name remains, and the
// text is "12".
QString RoomsDisplayNamesWatcher::computeRoomDisplayName(qint64 roomId, qint64 myUserId) const
{
    Engine* engine = m_engine;
    const Room room = engine->roomEngine()->roomByRoomId(roomId);
    if (room.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::roomNotFound(roomId);
        return QString::number(roomId);
    }
    const bool isPublic = room.roomType() == RoomType::Public;
    if (isPublic && !room.roomName().isEmpty()) {
        return room.roomName();
    }
    // A private room is named after the others; a public room without a name after everyone.
    const bool mayKnowPersonalNames = !m_mayKnowPersonalNames || m_mayKnowPersonalNames(myUserId);
    QStringList names;
    for (const User& user : engine->userEngine()->usersByRoomId(roomId)) {
        if (user.userId() == myUserId) {
            if (isPublic) {
                names.append(user.displayName());
            }
        } else {
            names.append(mayKnowPersonalNames ? user.displayName() : user.userName());
        }
    }
    const QString joined = names.join(QStringLiteral(", "));
    return joined.isEmpty() ? QString::number(roomId) : joined;
}

void RoomsDisplayNamesWatcher::onEngineEvent(const EngineEvent& engineEvent)
{
    switch (engineEvent.type().value()) {
    case EngineEventType::UserUpdated: {
        const qint64 userId = static_cast<const UserUpdatedEngineEvent&>(engineEvent).user().userId();
        // The user's name may be part of what the other members see, so all of the user's rooms
        // are visited; those without cached names return at once.
        for (const qint64 roomId : m_engine->userToRoomRelationEngine()->roomIdsByUserId(userId)) {
            updateRoomDisplayNames(roomId);
        }
        break;
    }
    case EngineEventType::RoomUpdated:
        updateRoomDisplayNames(static_cast<const RoomUpdatedEngineEvent&>(engineEvent).roomId());
        break;
    case EngineEventType::ServerPropertyChanged:
        // Who may see others' personal details may have changed for everybody.
        if (static_cast<const ServerPropertyChangedEngineEvent&>(engineEvent).serverProperty().type()
            == ServerPropertyType::BasicGlobalPermissions) {
            // A sorted copy of the keys makes the signals follow rising room ids instead of the
            // hash's unspecified order, and keeps the loop unaffected if a receiver changes the
            // cache.
            QList<qint64> roomIds = m_roomDisplayNames.keys();
            std::sort(roomIds.begin(), roomIds.end());
            for (const qint64 roomId : roomIds) {
                updateRoomDisplayNames(roomId);
            }
        }
        break;
    case EngineEventType::RoomDeleted:
        m_roomDisplayNames.remove(static_cast<const RoomDeletedEngineEvent&>(engineEvent).roomId());
        break;
    default:
        break;
    }
}

void RoomsDisplayNamesWatcher::updateRoomDisplayNames(qint64 roomId)
{
    const auto roomNames = m_roomDisplayNames.find(roomId);
    if (roomNames == m_roomDisplayNames.end()) {
        return;
    }
    // QMultiMap puts a new entry before the equal keys: the signals come in the reverse of
    // the order in which the members were visited.
    QMultiMap<qint64, qint64> changed;
    for (const qint64 memberId : m_engine->userToRoomRelationEngine()->userIdsByRoomId(roomId)) {
        const auto cached = roomNames->find(memberId);
        // A member without an entry has not been given this name yet; it is computed when first
        // asked for.
        if (cached == roomNames->end()) {
            continue;
        }
        const QString name = computeRoomDisplayName(roomId, memberId);
        if (name != cached.value()) {
            cached.value() = name;
            changed.insert(roomId, memberId);
        }
    }
    // Signalled only after the loop: a receiver may call roomDisplayName, which can insert into
    // the cache and so invalidate the iterators held above. If the names of members 3 and 5
    // changed, visited in that order, 5 is signalled first.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        emit roomDisplayNameChanged(it.key(), it.value());
    }
}
