#include "UdpDatagramProcessorHandler.h"

#include "Engine.h"
#include "PelgarServer.h"
#include "RoomAccessChangeNotifier.h"
#include "UdpDatagramProcessor.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"

#include <QHash>

#include <utility>

UdpDatagramProcessorHandler::UdpDatagramProcessorHandler(UdpDatagramProcessor* processor, PelgarServer* server)
    : QObject(server)
    , m_processor(processor)
    , m_server(server)
{
    sendUserToRoomRelations();
    UserSessionPool* pool = server->userSessionPool();
    connect(pool, &UserSessionPool::userSessionCreated, this, [this](UserSession* session) {
        m_processor->createUdpConnection(session->userId(), session->userSessionId(), session->userSessionIdHash());
    });
    connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this,
        [this](UserSession* session) { m_processor->deleteUdpConnectionByUserSessionId(session->userSessionId()); });
    connect(pool, &UserSessionPool::userSessionUserIntercomSummaryChanged, this, [this](UserSession* session) {
        m_processor->setUserIntercomSummary(session->userSessionId(), session->userIntercomSummary());
    });
    connect(pool, &UserSessionPool::userSessionClientSettingsChanged, this, [this](UserSession* session) {
        m_processor->setVoiceEchoEnabled(session->userSessionId(), session->userSessionSettings().isVoiceEchoEnabled());
    });
    connect(pool, &UserSessionPool::userSessionUdpCryptKeyChanged, this, [this](UserSession* session) {
        m_processor->setUdpCryptKey(session->userSessionId(), session->udpCryptKey());
    });
    m_processor->setKeyRenewalHandler([pool](const QByteArray& userSessionId) {
        if (UserSession* session = pool->findByUserSessionId(userSessionId)) {
            session->renewUdpCryptKey();
        }
    });
    // Sessions' rooms reach the UDP side through their summaries above; membership through this.
    connect(server->roomAccessChangeNotifier(), &RoomAccessChangeNotifier::roomAccessChanged, this,
        [this](const RoomAccessChange& change) {
            if (change.isMembershipChanged) {
                onMembershipChanged(change);
            }
        });
}

// Only the rooms of the users a change names go over, each user's whole membership: a request
// that changes memberships in slices (thousands of rooms, an import) must not cost every slice
// a copy of the whole set. The first change of an event-loop turn goes out at once; the users of
// the rest of the turn's changes go out together when the turn ends, so that a large room
// deleted sends each member's rooms once, not once per membership.
void UdpDatagramProcessorHandler::onMembershipChanged(const RoomAccessChange& change)
{
    if (change.isEveryone) {
        m_isEveryoneChangedInTurn = true;
    } else {
        for (const qint64 userId : change.userIds) {
            m_usersChangedInTurn.insert(userId);
        }
    }
    if (m_isTurnPending) {
        return;
    }
    sendChanges();
    m_isTurnPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_isTurnPending = false;
            sendChanges();
        },
        Qt::QueuedConnection);
}

void UdpDatagramProcessorHandler::sendChanges()
{
    if (m_isEveryoneChangedInTurn) {
        m_isEveryoneChangedInTurn = false;
        m_usersChangedInTurn.clear();
        sendUserToRoomRelations();
        return;
    }
    if (m_usersChangedInTurn.isEmpty()) {
        return;
    }
    UserToRoomRelationEngine* relations = m_server->engine()->userToRoomRelationEngine();
    QHash<qint64, FlatSet<qint64>> roomIdsByUserId;
    roomIdsByUserId.reserve(m_usersChangedInTurn.size());
    for (const qint64 userId : std::as_const(m_usersChangedInTurn)) {
        roomIdsByUserId.insert(userId, relations->userToRoomRelationsByUserId(userId).roomIds());
    }
    m_usersChangedInTurn.clear();
    m_processor->setRoomsOfUsers(roomIdsByUserId);
}

void UdpDatagramProcessorHandler::sendUserToRoomRelations()
{
    m_processor->setUserToRoomRelations(m_server->engine()->userToRoomRelationEngine()->allUserToRoomRelations());
}
