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

#include <utility>

namespace network_message_processor_impl {

// An account with all its memberships a step, in slices of the main thread: an import may list
// thousands of accounts. An account and its rooms are written as one, so that no stop and no
// failure of the storage leaves an account that has part of its rooms: the same import sent
// again would skip it as taken. Other clients are served between the slices and may change
// things meanwhile: each step looks again at the names taken and the rooms.
class ImportUsersRequestHandler
    : public RequestHandlerOf<client_server_protocol::ImportUsersRequest, client_server_protocol::ImportUsersResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        // One record past a bound refuses the whole import before anything is made, so that the
        // administrator can send it again corrected.
        const QString pastBound = firstRecordPastBound(request().usersToImport());
        if (!pastBound.isEmpty()) {
            finalize(refuse(pastBound));
            return;
        }
        {
            // Let go before the first account is made: a copy held would have the engine's set
            // of every user copied whole by that write.
            const UserSet users = engine()->userEngine()->allUsers();
            m_existingUserIds = users.userIds();
            for (const User& user : users) {
                m_takenNameKeys.insert(nameKey(user.userName()));
            }
        }
        runInSlices([this] { return importStep(); },
            [this] {
                tellExistingClients();
                finalize(reply());
            },
            [this] { announceSlice(); });
    }

private:
    // The engine's signals are blocked: no engine event reaches the clients for the single
    // changes. What is kept from engine events (the parts of the users' charts, their checksums)
    // hears of them on the engine's unannounced channel as they are written, before the clients
    // are told to read again. What the server keeps of who is in which room (the UDP relay's
    // copy, first of all) learns of each slice's accounts at its end, also of those made before
    // a failure of the storage, which stay.
    bool importStep()
    {
        const QList<UserToImport>& records = request().usersToImport();
        if (m_nextRecord == records.size()) {
            return false;
        }
        const QSignalBlocker blocker(engine());
        try {
            importUser(records.at(m_nextRecord++));
            return true;
        } catch (...) {
            announceSlice();
            throw;
        }
    }

    // Skipped records are logged.
    void importUser(const UserToImport& record)
    {
        UserEngine* users = engine()->userEngine();
        // Names are compared as the import forms them: an account whose name differs only in
        // letter case or surrounding blanks is the same person, and the database would refuse
        // a second account of exactly the same name (one made between the slices, say).
        const QString key = nameKey(record.userName);
        if (key.isEmpty()) {
            qCritical() << "The userName required";
            return;
        }
        if (m_takenNameKeys.contains(key) || !users->userByUserName(record.userName).isNull()) {
            qCritical() << "The user" << key << "already exists. Ignored.";
            return;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const User user(users->nextUserId(), record.userName, User::passwordHashFromPassword(passwordOf(record)),
            record.status, record.isAdmin, record.properties, now, now);
        bool hasJoined = false;
        engine()->writeAtomically([&] {
            users->createUser(user);
            for (const auto& [roomId, isModerator] : joinsOf(record)) {
                hasJoined = join(user.userId(), roomId, isModerator) || hasJoined;
            }
        });
        m_takenNameKeys.insert(key);
        m_slice.userIds.append(user.userId());
        m_slice.isMembershipChanged = m_slice.isMembershipChanged || hasJoined;
    }

    // Moderated rooms must be public; a room in both lists is joined once, as its moderator.
    // The plain list is taken as it comes, private rooms too.
    static QList<std::pair<qint64, bool>> joinsOf(const UserToImport& record)
    {
        QList<std::pair<qint64, bool>> joins;
        joins.reserve(record.moderatedRoomIds.size() + record.roomIds.size());
        for (const qint64 roomId : record.moderatedRoomIds) {
            joins.append({ roomId, true });
        }
        for (const qint64 roomId : record.roomIds) {
            if (!record.moderatedRoomIds.contains(roomId)) {
                joins.append({ roomId, false });
            }
        }
        return joins;
    }

    // True when the membership was made.
    bool join(qint64 userId, qint64 roomId, bool isModerator)
    {
        const Room room = engine()->roomEngine()->roomByRoomId(roomId);
        if (room.isNull()) {
            qCritical() << "No such Room:" << roomId;
            return false;
        }
        if (isModerator && room.roomType() != RoomType::Public) {
            qCritical() << "Public room expected";
            return false;
        }
        engine()->userToRoomRelationEngine()->createUserToRoomRelation(
            UserToRoomRelation(userId, roomId, UserToRoomRelationProperties().withModerator(isModerator)));
        return true;
    }

    void announceSlice()
    {
        if (!m_slice.userIds.isEmpty()) {
            server()->roomAccessChangeNotifier()->announce(m_slice);
        }
        m_slice = RoomAccessChange();
    }

    // The clients of the accounts that were there before read everything again, once the import
    // is through. The new accounts have no clients yet.
    void tellExistingClients()
    {
        TcpConnectionFinder(server())
            .byUserIds(m_existingUserIds)
            .sendToClient(client_server_protocol::DataSyncRequiredEvent(false));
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

    QList<qint64> m_existingUserIds;
    QSet<QString> m_takenNameKeys;
    qsizetype m_nextRecord = 0;
    // The accounts made or joined to rooms in this slice.
    RoomAccessChange m_slice;
};
PELGAR_REGISTER_REQUEST_HANDLER(ImportUsersRequest)

} // namespace network_message_processor_impl
