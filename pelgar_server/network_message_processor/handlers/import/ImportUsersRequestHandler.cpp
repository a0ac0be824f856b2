// Many accounts at once, each with its rooms, without an engine event per account.
#include "ByteArrayUtil.h"
#include "DataSyncRequiredEvent.h"
#include "Engine.h"
#include "ImportUsersRequest.h"
#include "ImportUsersResponse.h"
#include "NetworkMessage.h"
#include "PelgarServer.h"
#include "RequestHandlerOf.h"
#include "Room.h"
#include "RoomAccessChangeNotifier.h"
#include "RoomEngine.h"
#include "TcpConnectionFinder.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSet.h"
#include "UserToImport.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "UserValueBounds.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QSignalBlocker>

#include <algorithm>

namespace network_message_processor_impl {

class ImportUsersRequestHandler
    : public RequestHandlerOf<client_server_protocol::ImportUsersRequest, client_server_protocol::ImportUsersResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        // One record past a bound refuses the whole import before anything is made, so that the
        // administrator can send it again corrected.
        const QString pastBound = firstRecordPastBound(request().usersToImport());
        if (!pastBound.isEmpty()) {
            return refuse(pastBound);
        }
        const QList<qint64> existingUserIds = engine()->userEngine()->allUsers().userIds();
        // No engine event told of the single changes. What the server keeps of who is in which
        // room (the UDP relay's copy, first of all) learns of them all at once, also of those
        // made before a failure of the storage, which stay.
        RoomAccessChange change;
        try {
            doImport(request().usersToImport(), engine(), &change);
        } catch (...) {
            announce(change);
            throw;
        }
        announce(change);
        // The clients of the accounts that were there before read everything again. The new
        // accounts have no clients yet.
        TcpConnectionFinder(server())
            .byUserIds(existingUserIds)
            .sendToClient(client_server_protocol::DataSyncRequiredEvent(false));
        return reply();
    }

    // Creates the accounts and their memberships with the engine's signals blocked (their
    // previous state comes back also when the storage fails); skipped records are logged. Each
    // account made is added to the change as soon as it is there.
    static void doImport(const QList<UserToImport>& usersToImport, Engine* engine, RoomAccessChange* made)
    {
        const QSignalBlocker blocker(engine);
        UserEngine* users = engine->userEngine();
        // Names are compared as the import forms them: an account whose name differs only in
        // letter case or surrounding blanks is the same person, and the database would refuse
        // a second account of exactly the same name half-way through the import.
        QSet<QString> takenNameKeys;
        for (const User& user : users->allUsers()) {
            takenNameKeys.insert(nameKey(user.userName()));
        }
        for (const UserToImport& record : usersToImport) {
            const QString key = nameKey(record.userName);
            if (key.isEmpty()) {
                qCritical() << "The userName required";
                continue;
            }
            if (takenNameKeys.contains(key)) {
                qCritical() << "The user" << key << "already exists. Ignored.";
                continue;
            }
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const qint64 userId = users->nextUserId();
            users->createUser(User(userId, record.userName, User::passwordHashFromPassword(passwordOf(record)),
                record.status, record.isAdmin, record.properties, now, now));
            takenNameKeys.insert(key);
            made->userIds.append(userId);
            joinRooms(userId, record, engine, &made->isMembershipChanged);
        }
    }

private:
    void announce(const RoomAccessChange& change) const
    {
        if (!change.userIds.isEmpty()) {
            server()->roomAccessChangeNotifier()->announce(change);
        }
    }

    static QString firstRecordPastBound(const QList<UserToImport>& usersToImport)
    {
        for (qsizetype i = 0; i < usersToImport.size(); ++i) {
            const UserToImport& record = usersToImport.at(i);
            QString refusal = user_value_bounds::textRefusal(
                QStringLiteral("User name"), record.userName, user_value_bounds::kMaxShortTextLength);
            if (refusal.isEmpty()) {
                refusal = user_value_bounds::profileRefusal(record.properties);
            }
            if (!refusal.isEmpty()) {
                return QStringLiteral("User %1 of the import: %2").arg(i + 1).arg(refusal);
            }
        }
        return QString();
    }

    static QString nameKey(const QString& userName) { return userName.toLower().trimmed(); }

    // A record without a password gets one nobody knows; an administrator sets a real one later.
    static QString passwordOf(const UserToImport& record)
    {
        const QString password = record.password.trimmed();
        return password.isEmpty() ? QString::fromLatin1(ByteArrayUtil::randomBytes(16).toHex()) : password;
    }

    // Moderated rooms must be public; a room in both lists is joined once, as its moderator.
    // The plain list is taken as it comes, private rooms too. A room joined sets hasJoined.
    static void joinRooms(qint64 userId, const UserToImport& record, Engine* engine, bool* hasJoined)
    {
        QList<qint64> memberRoomIds = record.roomIds.list();
        RoomEngine* rooms = engine->roomEngine();
        UserToRoomRelationEngine* relations = engine->userToRoomRelationEngine();
        for (const qint64 roomId : record.moderatedRoomIds) {
            const auto found = std::lower_bound(memberRoomIds.begin(), memberRoomIds.end(), roomId);
            if (found != memberRoomIds.end() && *found == roomId) {
                memberRoomIds.erase(found);
            }
            const Room room = rooms->roomByRoomId(roomId);
            if (room.isNull()) {
                qCritical() << "No such Room:" << roomId;
            } else if (room.roomType() != RoomType::Public) {
                qCritical() << "Public room expected";
            } else {
                relations->createUserToRoomRelation(
                    UserToRoomRelation(userId, roomId, UserToRoomRelationProperties().withModerator(true)));
                *hasJoined = true;
            }
        }
        for (const qint64 roomId : memberRoomIds) {
            if (rooms->roomByRoomId(roomId).isNull()) {
                qCritical() << "No such Room:" << roomId;
            } else {
                relations->createUserToRoomRelation(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
                *hasJoined = true;
            }
        }
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(ImportUsersRequest)

} // namespace network_message_processor_impl
