/*
 * Keeps the pieces of users-to-rooms charts so that users in the same rooms share the work. A
 * request gathers one part per room, forms a key from the parts' serials, and finds or assembles
 * the shared body under that key. Engine events drop the parts they make stale, together with the
 * bodies built from them. A rebuilt part gets a new serial, so keys and checksums of the former
 * state no longer match.
 */
#include "UsersToRoomsChartParts.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "EngineEvent.h"
#include "FlatSet.h"
#include "LogRateLimiter.h"
#include "Room.h"
#include "RoomEngine.h"
#include "RoomOfChange.h"
#include "TextMessage.h"
#include "TextMessageDeletedEngineEvent.h"
#include "TextMessageEngine.h"
#include "TextMessageSet.h"
#include "TextMessagesCreatedEngineEvent.h"
#include "TextMessagesUpdatedEngineEvent.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSet.h"
#include "UserToRoomRelationEngine.h"
#include "UserUpdatedEngineEvent.h"

#include <QDebug>

#include <algorithm>

namespace {

// Writes the number in the machine's own byte order at the fixed width of its type, so keys need
// no separators but mean nothing on a machine of another byte order.
template <typename Number> void appendNumber(QByteArray* bytes, Number number)
{
    bytes->append(reinterpret_cast<const char*>(&number), sizeof(number));
}

} // namespace

// The chart inside has 0 as its user id because the body is shared; chartFor puts in the real one.
UsersToRoomsChartBody::UsersToRoomsChartBody(const QMap<qint64, qint64>& userIdToLastModified,
    const QMap<qint64, qint64>& roomIdToLastModified, const UserToRoomRelationSet& relations)
    : m_chart(0, userIdToLastModified, roomIdToLastModified, relations)
{
}

UsersToRoomsChart UsersToRoomsChartBody::chartFor(qint64 targetUserId) const
{
    return UsersToRoomsChart(targetUserId, m_chart.userIdToLastModifiedPairs(), m_chart.roomIdToLastModifiedPairs(),
        m_chart.userToRoomRelations());
}

const QByteArray& UsersToRoomsChartBody::checksumBody() const
{
    // The first caller computes the bytes while callers on other threads wait, so one const body
    // can serve several threads. The reference lives as long as the body.
    std::call_once(m_checksumBodyOnce, [this] { m_checksumBody = m_chart.checksumBody(); });
    return m_checksumBody;
}

const UsersToRoomsChartBody::AnswerTail& UsersToRoomsChartBody::answerTail(
    const std::function<AnswerTail()>& make) const
{
    // Only the first successful make counts; later callers get its result whatever they pass. It
    // must therefore depend on the shared body and not on one user.
    std::call_once(m_answerTailOnce, [this, &make] { m_answerTail = make(); });
    return m_answerTail;
}

UsersToRoomsChartParts* UsersToRoomsChartParts::instance(Engine* engine)
{
    static const QString name = QStringLiteral("users-to-rooms chart parts");
    // Found by name among the engine's direct children, which gives one instance per engine. The
    // engine owns it as its QObject parent, so callers must not delete it.
    auto* parts = dynamic_cast<UsersToRoomsChartParts*>(engine->findChild<QObject*>(name, Qt::FindDirectChildrenOnly));
    if (parts == nullptr) {
        parts = new UsersToRoomsChartParts(engine);
        parts->setObjectName(name);
    }
    return parts;
}

UsersToRoomsChartParts::UsersToRoomsChartParts(Engine* engine)
    : QObject(engine)
    , m_engine(engine)
{
    // Connected before any part can be built, so that no part misses a change.
    engine->connectEveryChange(this, [this](const EngineEvent& event) { onEngineEvent(event); });
}

UsersToRoomsChartParts::Assembly UsersToRoomsChartParts::look(qint64 userId)
{
    // Room parts not yet kept are listed in missingRoomIds instead of being built. When none is
    // missing, the body may still be assembled here.
    return make(userId, false, true);
}

UsersToRoomsChartParts::Assembly UsersToRoomsChartParts::assemble(qint64 userId)
{
    // Builds the missing room parts on the spot, so the result has a body.
    return make(userId, true, true);
}

void UsersToRoomsChartParts::keepChecksum(const Assembly& assembly, const QByteArray& checksum)
{
    if (!assembly.isComplete() || checksum.isEmpty()) {
        return;
    }
    // The parts may have been dropped while the checksum was computed.
    const Assembly now = make(assembly.userId, false, false);
    // Equal keys mean the same parts and the same state of the user. If a room part with serial 5
    // was rebuilt as 12 meanwhile, the keys differ and the outdated checksum is discarded.
    if (now.isComplete() && now.key == assembly.key) {
        m_checksums.insert(assembly.userId, { assembly.key, checksum });
    }
}

UsersToRoomsChartParts::Assembly UsersToRoomsChartParts::make(qint64 userId, bool buildsMissing, bool logsMissingUser)
{
    Assembly assembly;
    assembly.userId = userId;
    const QList<qint64> roomIds = m_engine->userToRoomRelationEngine()->roomIdsByUserId(userId);
    for (const qint64 roomId : roomIds) {
        if (!m_rooms.contains(roomId)) {
            if (buildsMissing) {
                buildRoomPart(roomId);
            } else {
                assembly.missingRoomIds.append(roomId);
            }
        }
    }
    // Stops before key and body are made, since they would cover only some of the user's rooms.
    if (!assembly.missingRoomIds.isEmpty()) {
        return assembly;
    }
    const User self = m_engine->userEngine()->userByUserId(userId);
    const bool isAdmin = !self.isNull() && self.isAdmin();
    // These pointers lead into m_rooms, so all missing parts are inserted above, before the first
    // pointer is taken.
    QList<const RoomPart*> parts;
    QByteArray bodyKey;
    // With room parts of serials 4 and 7 the key is 0, 4, 7; for an administrator, with the user
    // list at serial 9, it is 1, 9, 4, 7.
    appendNumber(&bodyKey, qint8(isAdmin ? 1 : 0));
    if (isAdmin) {
        // Called to fill m_allUsers, whose serial is read next.
        allUsers();
        appendNumber(&bodyKey, m_allUsers->first);
    }
    // Room ids come ascending and without repeats, so users in the same rooms get the same key.
    for (const qint64 roomId : roomIds) {
        const RoomPart& part = *m_rooms.constFind(roomId);
        parts.append(&part);
        appendNumber(&bodyKey, part.serial);
    }
    assembly.key = bodyKey;
    // The user's own state goes into the full key only, leaving the body shareable. For a
    // non-administrator in no room, bodyKey is just the 0 flag, and only these fields reveal a
    // change.
    appendNumber(&assembly.key, qint8(self.isNull() ? 0 : 1));
    appendNumber(&assembly.key, self.lastModifiedUtcMillis());
    if (self.isNull() && logsMissingUser) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userNotFound(userId);
    }
    if (!isAdmin && parts.isEmpty()) {
        // In no room: the user alone, not worth keeping.
        QMap<qint64, qint64> users;
        if (!self.isNull()) {
            users.insert(userId, self.lastModifiedUtcMillis());
        }
        assembly.body
            = std::make_shared<const UsersToRoomsChartBody>(users, QMap<qint64, qint64>(), UserToRoomRelationSet());
    } else {
        // An administrator in no room comes here too, as the body then holds all users.
        assembly.body = bodyOf(bodyKey, isAdmin, parts);
    }
    const auto kept = m_checksums.constFind(userId);
    // Dropping a room leaves old checksums in place; this comparison is what keeps them from being
    // used.
    if (kept != m_checksums.constEnd() && kept->first == assembly.key) {
        assembly.keptChecksum = kept->second;
    }
    return assembly;
}

const UsersToRoomsChartParts::RoomPart& UsersToRoomsChartParts::buildRoomPart(qint64 roomId)
{
    RoomPart part;
    // Room parts and the list of all users draw from one counter, so a serial names a single build
    // of a single piece.
    part.serial = ++m_lastSerial;
    part.roomId = roomId;
    const Room room = m_engine->roomEngine()->roomByRoomId(roomId);
    // A room that is not found still gets a part. bodyOf then leaves out the room and its
    // memberships but keeps the part's users.
    part.roomExists = !room.isNull();
    part.roomLastModified = room.lastModifiedUtcMillis();
    UserToRoomRelationEngine* relations = m_engine->userToRoomRelationEngine();
    // Former members who wrote in the room stay visible.
    QList<qint64> userIds = relations->userIdsByRoomId(roomId);
    userIds.append(m_engine->textMessageEngine()->distinctUserIdsByRoomId(roomId).list());
    for (const User& user : m_engine->userEngine()->usersByUserIds(FlatSet<qint64>(userIds).list())) {
        part.userIdToLastModified.insert(user.userId(), user.lastModifiedUtcMillis());
    }
    if (part.roomExists) {
        part.relations = relations->userToRoomRelationsByRoomIds({ roomId });
    }
    return *m_rooms.insert(roomId, part);
}

const QMap<qint64, qint64>& UsersToRoomsChartParts::allUsers()
{
    if (!m_allUsers) {
        QMap<qint64, qint64> users;
        for (const User& user : m_engine->userEngine()->allUsers()) {
            users.insert(user.userId(), user.lastModifiedUtcMillis());
        }
        // The new serial keeps administrators' bodies made from an earlier list from being found
        // again.
        m_allUsers.emplace(++m_lastSerial, users);
    }
    return m_allUsers->second;
}

SharedUsersToRoomsChartBody UsersToRoomsChartParts::bodyOf(
    const QByteArray& bodyKey, bool isAdmin, const QList<const RoomPart*>& parts)
{
    const auto found = m_bodies.constFind(bodyKey);
    if (found != m_bodies.constEnd()) {
        return found->second;
    }
    // The serials of all pieces used, kept beside the body so that dropBodiesWith can find it.
    QList<quint64> serials;
    QMap<qint64, qint64> users;
    if (isAdmin) {
        users = allUsers();
        serials.append(m_allUsers->first);
    } else if (!parts.isEmpty()) {
        // The largest room's map is shared as it is, the others are added to it.
        const RoomPart* largest
            = *std::max_element(parts.cbegin(), parts.cend(), [](const RoomPart* a, const RoomPart* b) {
                  return a->userIdToLastModified.size() < b->userIdToLastModified.size();
              });
        // For rooms of 500, 20 and 3 users, 23 inserts follow instead of 523; with a single room
        // the map is not changed at all.
        users = largest->userIdToLastModified;
        for (const RoomPart* part : parts) {
            if (part == largest) {
                continue;
            }
            for (auto it = part->userIdToLastModified.cbegin(); it != part->userIdToLastModified.cend(); ++it) {
                // A user in several rooms is simply overwritten. The values agree, because an
                // update of a user drops every part showing that user.
                users.insert(it.key(), it.value());
            }
        }
    }
    QMap<qint64, qint64> rooms;
    QList<const RoomPart*> existing;
    for (const RoomPart* part : parts) {
        serials.append(part->serial);
        if (part->roomExists) {
            rooms.insert(part->roomId, part->roomLastModified);
            existing.append(part);
        }
    }
    UserToRoomRelationSet relations;
    if (existing.size() == 1) {
        relations = existing.first()->relations;
    } else if (existing.size() > 1) {
        QList<UserToRoomRelation> all;
        for (const RoomPart* part : existing) {
            all.append(part->relations.list());
        }
        relations = UserToRoomRelationSet(all);
    }
    const auto body = std::make_shared<const UsersToRoomsChartBody>(users, rooms, relations);
    // The body inserted first goes first, however recently it was used. Holders of its shared
    // pointer keep it alive.
    if (m_bodies.size() >= kMaxBodies) {
        m_bodies.remove(m_bodyOrder.takeFirst());
    }
    m_bodies.insert(bodyKey, { serials, body });
    m_bodyOrder.append(bodyKey);
    return body;
}

void UsersToRoomsChartParts::onEngineEvent(const EngineEvent& event)
{
    switch (event.type().value()) {
    case EngineEventType::UserCreated:
        // Room parts stay: they show members and authors, and a new membership has its own event.
        dropAllUsers();
        break;
    case EngineEventType::UserUpdated: {
        const qint64 userId = static_cast<const UserUpdatedEngineEvent&>(event).user().userId();
        dropAllUsers();
        dropRoomsShowing(userId);
        break;
    }
    // Its memberships, messages and private rooms went with it, not all of them told one by one.
    case EngineEventType::UserDeleted:
        dropEverything();
        break;
    case EngineEventType::RoomCreated:
    case EngineEventType::RoomUpdated:
    case EngineEventType::RoomDeleted:
    case EngineEventType::ChatHistoryCleared:
    case EngineEventType::UserToRoomRelationCreated:
    case EngineEventType::UserToRoomRelationUpdated:
    case EngineEventType::UserToRoomRelationDeleted:
        // Each of these events concerns one room, and without a part for it nothing happens. A
        // cleared history counts because former members may be visible only through their
        // messages.
        dropRoom(roomOfRecordOrMembershipChange(event));
        break;
    // A message changes a part only when its author was not yet visible in the room: a member's
    // message, the common case, keeps every part.
    case EngineEventType::TextMessagesCreated:
    case EngineEventType::TextMessagesUpdated: {
        // Each event class sets its own type in its constructor, so the type decides the cast.
        const TextMessageSet& textMessages = event.type().value() == EngineEventType::TextMessagesCreated
            ? static_cast<const TextMessagesCreatedEngineEvent&>(event).textMessages()
            : static_cast<const TextMessagesUpdatedEngineEvent&>(event).textMessages();
        for (const TextMessage& textMessage : textMessages) {
            const auto part = m_rooms.constFind(textMessage.roomId());
            if (part != m_rooms.constEnd() && !part->userIdToLastModified.contains(textMessage.userId())) {
                // The iterator must not be used after this. Further messages of the same room find
                // no part and are passed over.
                dropRoom(textMessage.roomId());
            }
        }
        break;
    }
    // A former member's last message takes the author out of the room's users.
    case EngineEventType::TextMessageDeleted:
        for (const TextMessage& textMessage : static_cast<const TextMessageDeletedEngineEvent&>(event).textMessages()) {
            const auto part = m_rooms.constFind(textMessage.roomId());
            if (part != m_rooms.constEnd()
                && part->relations.value(textMessage.userId(), textMessage.roomId()).isNull()) {
                // Whether the author has other messages left is not checked; at worst an unchanged
                // part is built again.
                dropRoom(textMessage.roomId());
            }
        }
        break;
    default:
        break;
    }
}

void UsersToRoomsChartParts::dropRoom(qint64 roomId)
{
    const auto part = m_rooms.constFind(roomId);
    if (part != m_rooms.constEnd()) {
        // The serial has to be read before the erase below ends the iterator.
        dropBodiesWith(part->serial);
        m_rooms.erase(part);
    }
}

void UsersToRoomsChartParts::dropAllUsers()
{
    if (m_allUsers) {
        dropBodiesWith(m_allUsers->first);
        m_allUsers.reset();
    }
}

void UsersToRoomsChartParts::dropRoomsShowing(qint64 userId)
{
    // Ids are collected first, because dropRoom erases from m_rooms and would upset the running
    // loop.
    QList<qint64> roomIds;
    for (auto it = m_rooms.cbegin(); it != m_rooms.cend(); ++it) {
        if (it->userIdToLastModified.contains(userId)) {
            roomIds.append(it.key());
        }
    }
    for (const qint64 roomId : roomIds) {
        dropRoom(roomId);
    }
}

void UsersToRoomsChartParts::dropBodiesWith(quint64 serial)
{
    // Key and body are removed together, since m_bodyOrder and m_bodies must hold the same keys;
    // the lookup relies on it. Dropping serial 7 removes bodies made from 4 and 7, but not one
    // made from 4 alone.
    m_bodyOrder.removeIf([this, serial](const QByteArray& key) {
        const auto body = m_bodies.constFind(key);
        if (!body->first.contains(serial)) {
            return false;
        }
        m_bodies.erase(body);
        return true;
    });
}

void UsersToRoomsChartParts::dropEverything()
{
    // m_lastSerial is not reset: reused numbers could make a key handed out earlier match new
    // parts, and keepChecksum would then store an outdated checksum.
    m_rooms.clear();
    m_allUsers.reset();
    m_bodies.clear();
    m_bodyOrder.clear();
    m_checksums.clear();
}
