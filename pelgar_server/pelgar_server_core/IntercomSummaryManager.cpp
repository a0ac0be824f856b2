#include "IntercomSummaryManager.h"

#include "Engine.h"
#include "FlatSet.h"
#include "PelgarServer.h"
#include "TcpConnectionFinder.h"
#include "UserIntercomSummary.h"
#include "UserIntercomSummaryUpdatedEvent.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelationEngine.h"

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
    const client_server_protocol::UserIntercomSummaryUpdatedEvent event(userIntercomSummary(userId));
    // The user's own clients hear it too when it has no room left, as when its rooms are cut
    // after it has been removed from its last one.
    FlatSet<qint64> audience = m_server->engine()->userToRoomRelationEngine()->roommateUserIds(userId);
    audience.insert(userId);
    TcpConnectionFinder(m_server).byUserIds(audience.list()).sendToClient(event);
}
