/*
 * Keeps stored snapshots of web and mobile sessions and brings the sessions back from them after a
 * start. Pool signals save or delete single snapshots, and a timer periodically replaces the whole
 * stored set. Restoring begins one event-loop turn after construction: the snapshots are read into
 * m_pending and indexed by id, id hash and user, then restored in short slices. Meanwhile the pool
 * may call in as its restorer to have particular sessions made ahead of their turn. Both paths
 * meet in restoreAt, which restores a snapshot at most once.
 */
#include "UserSessionPreserver.h"

#include "Engine.h"
#include "GreenTimer.h"
#include "PelgarServer.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionExpirer.h"
#include "UserSessionIdHash.h"
#include "UserSessionPool.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotEngine.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

UserSessionPreserver::UserSessionPreserver(PelgarServer* server)
    : QObject(server)
    , m_server(server)
    , m_timer(new GreenTimer(this))
{
    UserSessionPool* pool = server->userSessionPool();
    // Connected before any restoring, so a restored session is saved again like a new one.
    connect(pool, &UserSessionPool::userSessionCreated, this, &UserSessionPreserver::saveSnapshot);
    connect(pool, &UserSessionPool::userSessionClientDeviceTokenChanged, this, &UserSessionPreserver::saveSnapshot);
    connect(pool, &UserSessionPool::userSessionVoIpDeviceTokenChanged, this, &UserSessionPreserver::saveSnapshot);
    connect(pool, &UserSessionPool::userSessionPushNotificationEncryptionKeyChanged, this,
        &UserSessionPreserver::saveSnapshot);
    connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this, &UserSessionPreserver::deleteSnapshot);
    connect(m_timer, &GreenTimer::timeout, this, &UserSessionPreserver::saveAllSnapshots);
    m_timer->setInterval(kSaveAllIntervalMs);
    m_timer->start();
    // Until that turn the pool has no restorer, and its lookups find only sessions that are
    // already live.
    QTimer::singleShot(0, Qt::PreciseTimer, this, &UserSessionPreserver::startRestoring);
}

UserSessionPreserver::~UserSessionPreserver()
{
    // The pool goes first at the server's end; a preserver that goes alone leaves it no restorer.
    if (isRestoring() && m_server->userSessionPool() != nullptr) {
        m_server->userSessionPool()->setUserSessionRestorer(nullptr);
    }
}

namespace {

// Desktop sessions are never saved, whatever else they hold.
bool isPreservableClientType(const ClientType& clientType)
{
    return clientType.value() == ClientType::Web || clientType.isMobile();
}

} // namespace

// A web session always qualifies; a mobile one needs a device token as well. A mobile session
// created with an empty token is therefore skipped at first and saved once
// clientDeviceTokenChanged reports a token.
bool UserSessionPreserver::qualifiesForPreservation(const UserSession* session)
{
    const ClientType clientType = session->clientType();
    return isPreservableClientType(clientType)
        && (clientType.value() == ClientType::Web || !session->clientDeviceToken().isEmpty());
}

UserSessionSnapshot UserSessionPreserver::makeSnapshot(const UserSession* session)
{
    const UserSessionSnapshotProperties properties(session->clientType(), session->clientDeviceToken(),
        session->pushToken(), session->pushNotificationEncryptionKey(),
        session->isClientSignedByProductionCertificate());
    return UserSessionSnapshot(session->userSessionId(), session->userId(), properties,
        session->userSessionExpirer()->lastActivityUtcMillis());
}

void UserSessionPreserver::saveSnapshot(UserSession* session)
{
    if (qualifiesForPreservation(session)) {
        m_server->engine()->userSessionSnapshotEngine()->saveUserSessionSnapshot(makeSnapshot(session));
    }
}

// Asks only for the client type, not for qualifiesForPreservation: a mobile session may have been
// saved while it had a device token and lost the token since, and its row still has to go.
void UserSessionPreserver::deleteSnapshot(UserSession* session)
{
    // The restore takes every stored snapshot, so a desktop session's end has nothing to
    // delete, and a write would cost its turn a commit.
    if (!isPreservableClientType(session->clientType())) {
        return;
    }
    m_server->engine()->userSessionSnapshotEngine()->deleteUserSessionSnapshot(session->userSessionId());
}

void UserSessionPreserver::saveAllSnapshots()
{
    QList<UserSessionSnapshot> snapshots;
    // allUserSessions first restores the sessions that still wait. Without that, replacing the
    // stored set would drop the snapshots of those not yet restored.
    for (const UserSession* session : m_server->userSessionPool()->allUserSessions()) {
        if (qualifiesForPreservation(session)) {
            snapshots.append(makeSnapshot(session));
        }
    }
    m_server->engine()->userSessionSnapshotEngine()->replaceAllUserSessionSnapshots(snapshots);
}

// Expired strictly after the timeout: last accessed at 1000000 with a timeout of 60000, a snapshot
// still holds at 1060000 and is expired at 1060001. A timeout of -1 means none is defined and is
// answered before the sum is made.
bool UserSessionPreserver::isUserSessionSnapshotExpired(const UserSessionSnapshot& snapshot) const
{
    const qint64 timeout = sessionTimeoutMillis(snapshot.properties().clientType(), m_server->config());
    if (timeout == -1) {
        qCritical() << "Timeout is not defined, consider the UserSessionSnapshot expired";
        return true;
    }
    return snapshot.lastAccessedByClientUtcMillis() + timeout < QDateTime::currentMSecsSinceEpoch();
}

void UserSessionPreserver::startRestoring()
{
    m_pending = m_server->engine()->userSessionSnapshotEngine()->allUserSessionSnapshots();
    m_pendingIdHashes.reserve(m_pending.size());
    for (qsizetype index = 0; index < m_pending.size(); ++index) {
        const UserSessionSnapshot& snapshot = m_pending.at(index);
        // Kept at the same index as its snapshot, so restoreAt can remove the hash's key without
        // computing it again.
        m_pendingIdHashes.append(client_server_protocol::userSessionIdHash(snapshot.userSessionId()));
        m_pendingById.insert(snapshot.userSessionId(), index);
        m_pendingByIdHash.insert(m_pendingIdHashes.last(), index);
        m_pendingByUserId.insert(snapshot.userId(), index);
    }
    if (m_pending.isEmpty()) {
        return;
    }
    // Set after the indexes are filled, since the pool's lookups may call in from here on, even
    // from listeners during the first slice.
    m_server->userSessionPool()->setUserSessionRestorer(this);
    restoreNextSlice();
}

void UserSessionPreserver::restoreNextSlice()
{
    QElapsedTimer slice;
    slice.start();
    // At least one a slice, however short.
    while (m_nextPending < m_pending.size()) {
        // The index moves on before the call: a listener of the new session may have the rest
        // restored through restoreAllUserSessions, and the loop then continues from where that
        // stopped.
        restoreAt(m_nextPending++);
        if (slice.elapsed() >= m_restoreSliceMs) {
            break;
        }
    }
    if (m_nextPending < m_pending.size()) {
        // A zero timer lets waiting events be served between slices, so clients can connect while
        // the restore goes on.
        QTimer::singleShot(0, this, &UserSessionPreserver::restoreNextSlice);
        return;
    }
    finishRestoring();
}

// Leaves m_nextPending alone; when a slice reaches this index later, restoreAt finds the id
// already taken and returns.
void UserSessionPreserver::restoreUserSessionById(const QByteArray& userSessionId)
{
    const auto found = m_pendingById.constFind(userSessionId);
    if (found != m_pendingById.constEnd()) {
        restoreAt(found.value());
    }
}

void UserSessionPreserver::restoreUserSessionByIdHash(const QByteArray& userSessionIdHash)
{
    const auto found = m_pendingByIdHash.constFind(userSessionIdHash);
    if (found != m_pendingByIdHash.constEnd()) {
        restoreAt(found.value());
    }
}

void UserSessionPreserver::restoreUserSessionsOfUser(qint64 userId)
{
    if (!m_pendingByUserId.contains(userId)) {
        return;
    }
    // In their stored order, as the slices would have.
    QList<qsizetype> indexes = m_pendingByUserId.values(userId);
    // The multi-hash lists the latest insertion first, so the indexes are sorted: 9, 5, 2 become
    // 2, 5, 9. The list is a copy, as restoreAt removes entries from m_pendingByUserId while it is
    // walked.
    std::sort(indexes.begin(), indexes.end());
    for (const qsizetype index : indexes) {
        restoreAt(index);
    }
}

// Leaves m_pending filled, because a slice further up the stack may still be using it; the slice
// that finds nothing left clears it in finishRestoring.
void UserSessionPreserver::restoreAllUserSessions()
{
    while (m_nextPending < m_pending.size()) {
        restoreAt(m_nextPending++);
    }
}

void UserSessionPreserver::restoreAt(qsizetype index)
{
    const UserSessionSnapshot snapshot = m_pending.at(index);
    // Taken out before the session is made: its listeners may look up others that wait.
    if (m_pendingById.remove(snapshot.userSessionId()) == 0) {
        return;
    }
    m_pendingByIdHash.remove(m_pendingIdHashes.at(index));
    m_pendingByUserId.remove(snapshot.userId(), index);
    // With the last snapshot taken, the pool needs no restorer, and lookups by the listeners of
    // this last session no longer come back here.
    if (m_pendingById.isEmpty()) {
        m_server->userSessionPool()->setUserSessionRestorer(nullptr);
    }
    Engine* engine = m_server->engine();
    // Expired, or its user deleted while others were restored: its row goes, as the session would.
    if (isUserSessionSnapshotExpired(snapshot) || engine->userEngine()->userByUserId(snapshot.userId()).isNull()) {
        engine->userSessionSnapshotEngine()->deleteUserSessionSnapshot(snapshot.userSessionId());
        return;
    }
    const UserSessionSnapshotProperties properties = snapshot.properties();
    const UserSession* session = m_server->userSessionPool()->createUserSession(snapshot.userId(),
        snapshot.userSessionId(), properties.clientType(), properties.clientDeviceToken(), properties.voIPDeviceToken(),
        properties.pushNotificationEncryptionKey(), properties.isClientSignedByProductionCertificate());
    // Null when a live session already has that id; it is then not counted as restored.
    if (session != nullptr) {
        ++m_restoredCount;
    }
}

// Reached only from restoreNextSlice, once no index is left. Clearing the lists and the position
// together leaves a later restoreAllUserSessions with nothing to do.
void UserSessionPreserver::finishRestoring()
{
    m_pending.clear();
    m_pendingIdHashes.clear();
    m_nextPending = 0;
    if (m_restoredCount > 0) {
        qDebug().noquote() << m_restoredCount << "UserSession-s restored from UserSessionSnapshot-s.";
    }
}
