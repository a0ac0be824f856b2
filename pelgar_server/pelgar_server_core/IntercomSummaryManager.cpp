#include "IntercomSummaryManager.h"

#include "Engine.h"
#include "FlatSet.h"
#include "OutgoingNetworkMessage.h"
#include "PelgarServer.h"
#include "TcpConnectionFinder.h"
#include "UserIntercomSummary.h"
#include "UserIntercomSummaryUpdatedEvent.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelationEngine.h"

#include <QHash>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace {

FlatSet<qint64> intercomRoomUnion(const FlatSet<qint64>& a, const FlatSet<qint64>& b)
{
    if (a.isEmpty()) {
        return b;
    }
    if (b.isEmpty()) {
        return a;
    }
    QList<qint64> merged;
    merged.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged));
    // Already ascending and without repeats: the constructor's sort finds nothing to do.
    return FlatSet<qint64>(merged);
}

} // namespace

IntercomSummaryManager::IntercomSummaryManager(PelgarServer* server)
    : QObject(server)
    , m_server(server)
{
    UserSessionPool* pool = server->userSessionPool();
    connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this,
        &IntercomSummaryManager::onUserSessionIsAboutToBeDestroyed);
    connect(pool, &UserSessionPool::userSessionUserIntercomSummaryChanged, this,
        &IntercomSummaryManager::onUserSessionUserIntercomSummaryChanged);
}

UserIntercomSummary IntercomSummaryManager::userIntercomSummary(qint64 userId) const
{
    FlatSet<qint64> receiveAudio;
    FlatSet<qint64> streamAudio;
    FlatSet<qint64> receiveCamera;
    FlatSet<qint64> streamCamera;
    // Sessions with empty summaries add nothing, and an account may have many of them.
    for (const UserSession* session : m_server->userSessionPool()->intercomUserSessionsByUserId(userId)) {
        const UserIntercomSummary summary = session->userIntercomSummary();
        receiveAudio = intercomRoomUnion(receiveAudio, summary.roomIdsToReceiveAudioFrom());
        streamAudio = intercomRoomUnion(streamAudio, summary.roomIdsToStreamAudioTo());
        receiveCamera = intercomRoomUnion(receiveCamera, summary.roomIdsToReceiveCameraFrom());
        streamCamera = intercomRoomUnion(streamCamera, summary.roomIdsToStreamCameraTo());
    }
    return UserIntercomSummary(userId, receiveAudio, streamAudio, receiveCamera, streamCamera);
}

void IntercomSummaryManager::onUserSessionIsAboutToBeDestroyed(UserSession* session)
{
    // The session is still in the pool; with four empty sets it adds nothing to the merge.
    session->setUserIntercomSummary(UserIntercomSummary(session->userId(), {}, {}, {}, {}));
}

void IntercomSummaryManager::onUserSessionUserIntercomSummaryChanged(UserSession* session)
{
    const qint64 userId = session->userId();
    m_pendingChanges.append(Change { userId,
        OutgoingNetworkMessage::make(
            client_server_protocol::UserIntercomSummaryUpdatedEvent(userIntercomSummary(userId))) });
    if (m_pendingChanges.size() == 1) {
        QTimer::singleShot(0, this, &IntercomSummaryManager::announcePending);
    }
}

namespace {

using Changes = QList<IntercomSummaryManager::Change>;
// Indexes into the turn's changes, ascending.
using ChangeIndexes = QList<qsizetype>;

// Who hears which of the turn's changes. A change goes to everyone who shares a room with its
// user now, and to the user's own connections. A wave of changes in a large room (its deletion,
// its members all joining the intercom) would cost, told one change at a time, a look-up of the
// room's members, their connections and the worker threads' batches for every change: the
// changes times the members, on the main thread. Sorted out by rooms instead, the work follows
// the memberships of the rooms concerned: recipients in the same of those rooms hear the same
// changes, handed over as one run of frames.
class IntercomSummaryAnnouncement {
public:
    IntercomSummaryAnnouncement(PelgarServer* server, const Changes& changes)
        : m_server(server)
        , m_changes(changes)
    {
    }

    void send()
    {
        UserToRoomRelationEngine* relations = m_server->engine()->userToRoomRelationEngine();
        QHash<qint64, ChangeIndexes> changesByRoom;
        // A user in no room hears its own changes only.
        QHash<qint64, ChangeIndexes> changesOfUsersWithoutRooms;
        QHash<qint64, QList<qint64>> roomsByChangedUser;
        for (qsizetype index = 0; index < m_changes.size(); ++index) {
            const qint64 userId = m_changes.at(index).userId;
            auto rooms = roomsByChangedUser.find(userId);
            if (rooms == roomsByChangedUser.end()) {
                rooms = roomsByChangedUser.insert(userId, relations->roomIdsByUserId(userId));
            }
            if (rooms->isEmpty()) {
                changesOfUsersWithoutRooms[userId].append(index);
            }
            for (const qint64 roomId : std::as_const(*rooms)) {
                changesByRoom[roomId].append(index);
            }
        }
        for (auto it = changesOfUsersWithoutRooms.cbegin(); it != changesOfUsersWithoutRooms.cend(); ++it) {
            sendTo(TcpConnectionFinder(m_server).byUserId(it.key()), runOf(it.value()));
        }
        if (changesByRoom.isEmpty()) {
            return;
        }

        // Each recipient's rooms among those, ascending: the key of what it hears.
        QList<qint64> roomIds = changesByRoom.keys();
        std::sort(roomIds.begin(), roomIds.end());
        QHash<qint64, QList<qint64>> roomsByRecipient;
        for (const qint64 roomId : std::as_const(roomIds)) {
            for (const qint64 userId : relations->userIdsByRoomId(roomId)) {
                roomsByRecipient[userId].append(roomId);
            }
        }
        const TcpConnectionFinder finder(m_server);
        QHash<QList<qint64>, TcpConnectionList> connectionsByRooms;
        for (auto it = roomsByRecipient.cbegin(); it != roomsByRecipient.cend(); ++it) {
            TcpConnectionList connections = finder.byUserId(it.key());
            if (!connections.isEmpty()) {
                connectionsByRooms[it.value()].append(connections);
            }
        }
        for (auto it = connectionsByRooms.cbegin(); it != connectionsByRooms.cend(); ++it) {
            sendTo(it.value(), runOfRooms(it.key(), changesByRoom));
        }
    }

private:
    // The changes heard through the rooms, in the order they happened.
    SharedOutgoingNetworkMessage runOfRooms(
        const QList<qint64>& roomIds, const QHash<qint64, ChangeIndexes>& changesByRoom)
    {
        // Through a room that every changed user is in, a recipient hears them all, whatever its
        // other rooms: the common case of a wave in one large room, made once.
        for (const qint64 roomId : roomIds) {
            if (changesByRoom.value(roomId).size() == m_changes.size()) {
                if (m_runOfAll == nullptr) {
                    m_runOfAll = runOf(changesByRoom.value(roomId));
                }
                return m_runOfAll;
            }
        }
        if (roomIds.size() == 1) {
            auto run = m_runsByRoom.find(roomIds.first());
            if (run == m_runsByRoom.end()) {
                run = m_runsByRoom.insert(roomIds.first(), runOf(changesByRoom.value(roomIds.first())));
            }
            return *run;
        }
        ChangeIndexes indexes;
        for (const qint64 roomId : roomIds) {
            indexes.append(changesByRoom.value(roomId));
        }
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        auto run = m_runsByChanges.find(indexes);
        if (run == m_runsByChanges.end()) {
            run = m_runsByChanges.insert(indexes, runOf(indexes));
        }
        return *run;
    }

    SharedOutgoingNetworkMessage runOf(const ChangeIndexes& indexes) const
    {
        QList<SharedOutgoingNetworkMessage> events;
        events.reserve(indexes.size());
        for (const qsizetype index : indexes) {
            events.append(m_changes.at(index).event);
        }
        return OutgoingNetworkMessage::runOf(std::move(events));
    }

    static void sendTo(const TcpConnectionList& connections, const SharedOutgoingNetworkMessage& run)
    {
        // Recipients whose connections are going already (a mass disconnect) are left out.
        TcpConnectionFanOut(connections).send(run);
    }

    PelgarServer* const m_server;
    const Changes& m_changes;
    SharedOutgoingNetworkMessage m_runOfAll;
    QHash<qint64, SharedOutgoingNetworkMessage> m_runsByRoom;
    QHash<ChangeIndexes, SharedOutgoingNetworkMessage> m_runsByChanges;
};

} // namespace

void IntercomSummaryManager::announcePending()
{
    const Changes changes = std::exchange(m_pendingChanges, {});
    IntercomSummaryAnnouncement(m_server, changes).send();
}
