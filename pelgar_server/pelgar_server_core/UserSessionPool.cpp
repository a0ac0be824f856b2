/*
 * Indexes the live user sessions and moves them between their account's lists as connections,
 * events channels and intercom summaries change. A session enters through createUserSession, which
 * files it in the indexes before announcing it, and leaves when its own isAboutToBeDestroyed
 * signal takes it out. Bound connections and events channels both end in changeHolders, which
 * decides whether the session may make way for a login. A login has to call
 * makeRoomForUserSessionOf first, because createUserSession checks no bound. Lookups by id, hash
 * or user may create waiting sessions through the restorer, and so emit signals although they are
 * const.
 */
#include "UserSessionPool.h"

#include "ClientType.h"
#include "Engine.h"
#include "PelgarServer.h"
#include "RemoteControlAccessKeeper.h"
#include "RemoteControlGranteeIndex.h"
#include "TcpConnection.h"
#include "TcpConnectionPool.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionRestorer.h"
#include "UserSessionSnapshotEngine.h"

#include <QDebug>
#include <QSet>

#include <algorithm>

UserSessionPool::UserSessionPool(PelgarServer* server)
    : QObject(server)
    , m_server(server)
    , m_remoteControlGranteeIndex(std::make_unique<RemoteControlGranteeIndex>())
{
    // The server must already have its connection pool here: the holder counts depend on hearing
    // of connections as they are bound and as they go.
    connect(server->tcpConnectionPool(), &TcpConnectionPool::connectionIsAboutToBeDestroyed, this,
        &UserSessionPool::onConnectionIsAboutToBeDestroyed);
    connect(
        server->tcpConnectionPool(), &TcpConnectionPool::userSessionIdSet, this, &UserSessionPool::onUserSessionIdSet);
}

UserSessionPool::~UserSessionPool()
{
    // Unwired first, so that neither the sessions nor their closing connections reach the
    // slots of a pool being destroyed, and no listener hears of the sessions' end; nor is a
    // saved session restored into it.
    m_restorer = nullptr;
    disconnect(m_server->tcpConnectionPool(), nullptr, this, nullptr);
    // The list is moved to a local and the indexes are emptied before the first delete, so a
    // lookup made while a session is being destroyed finds nothing, and changeHolders returns
    // early instead of touching a freed position.
    const std::list<UserSession*> sessions = std::move(m_inCreationOrder);
    m_inCreationOrder.clear();
    m_entries.clear();
    m_byUserSessionId.clear();
    m_byUserSessionIdHash.clear();
    m_byUserId.clear();
    for (UserSession* session : sessions) {
        disconnect(session, nullptr, this, nullptr);
        delete session;
    }
}

UserSession* UserSessionPool::createUserSession(qint64 userId, const QByteArray& userSessionId,
    const ClientType& clientType, const QString& clientDeviceToken, const QString& voIpDeviceToken,
    const QByteArray& pushNotificationEncryptionKey, bool isClientSignedByProductionCertificate)
{
    // Asks the index directly rather than findByUserSessionId, so the check itself never restores
    // a waiting session. The restorer calls this method too.
    if (m_byUserSessionId.contains(userSessionId)) {
        // A second session under one id would corrupt the indexes and share the first's key.
        qCritical() << "UserSession already exists with given userSessionId";
        return nullptr;
    }
    // Without a parent: a child leaves its parent's list by a search through all its siblings,
    // which would make every logout cost more the more sessions there are. The pool deletes
    // its sessions itself.
    auto* session = new UserSession(userId, userSessionId, clientType, clientDeviceToken, voIpDeviceToken,
        pushNotificationEncryptionKey, isClientSignedByProductionCertificate, m_server, nullptr);
    registerUserSession(session);
    return session;
}

// The order matters: the indexes and the entry are complete before the signals are connected, and
// userSessionCreated comes after that, so a listener can already look the session up or change its
// holders.
void UserSessionPool::registerUserSession(UserSession* session)
{
    m_byUserSessionId.insert(session->userSessionId(), session);
    m_byUserSessionIdHash.insert(session->userSessionIdHash(), session);
    // The subscript creates the account at the user's first session;
    // onUserSessionIsAboutToBeDestroyed erases it with the last one.
    Account& account = m_byUserId[session->userId()];
    Entry entry;
    entry.account = &account;
    // The list positions are kept in the entry so that leaving a list later takes constant time.
    // They stay valid while other sessions come and go, as std::list iterators do.
    entry.inCreationOrder = m_inCreationOrder.insert(m_inCreationOrder.end(), session);
    entry.ofAccount = account.sessions.insert(account.sessions.begin(), session);
    // Nothing holds a new session until its login binds a connection to it.
    entry.unheldPosition = account.unheld.insert(account.unheld.end(), session);
    entry.isUnheld = true;
    if (session->clientType().isMobile()) {
        account.mobileByDevice.insert(mobileDeviceKey(session->clientType(), session->clientDeviceToken()), session);
    }
    ++account.liveCount;
    m_entries.insert(session, entry);
    // A restored session may come into being because a connection already names its id, so the
    // connection pool is asked rather than starting from null.
    session->m_lastBoundConnection
        = m_server->tcpConnectionPool()->lastBoundConnectionByUserSessionId(session->userSessionId());
    connect(session, &UserSession::isAboutToBeDestroyed, this, &UserSessionPool::onUserSessionIsAboutToBeDestroyed);
    // The session is named here, not asked of sender(): that walks every session connected to the pool.
    connect(
        session, &UserSession::idleStateChanged, this, [this, session] { emit userSessionIdleStateChanged(session); });
    connect(session, &UserSession::userIntercomSummaryChanged, this,
        [this, session] { onUserSessionUserIntercomSummaryChanged(session); });
    connect(
        session, &UserSession::userSessionSettingsChanged, this, &UserSessionPool::userSessionClientSettingsChanged);
    connect(session, &UserSession::udpCryptKeyChanged, this, &UserSessionPool::userSessionUdpCryptKeyChanged);
    connect(
        session, &UserSession::clientDeviceTokenChanged, this, &UserSessionPool::userSessionClientDeviceTokenChanged);
    connect(session, &UserSession::voIpDeviceTokenChanged, this, &UserSessionPool::userSessionVoIpDeviceTokenChanged);
    connect(session, &UserSession::pushNotificationEncryptionKeyChanged, this,
        &UserSessionPool::userSessionPushNotificationEncryptionKeyChanged);
    emit userSessionCreated(session);
    sendRemoteControlGrantsLater(session->userSessionId());
}

void UserSessionPool::sendRemoteControlGrantsLater(const QByteArray& userSessionId)
{
    // The id is captured instead of the pointer because the session may be gone by the time the
    // queued call runs. With the pool as context object, the call is dropped if the pool goes
    // first.
    QMetaObject::invokeMethod(
        this,
        [this, userSessionId] {
            const UserSession* session = findByUserSessionId(userSessionId);
            if (session == nullptr) {
                return;
            }
            for (RemoteControlAccessKeeper* keeper :
                m_remoteControlGranteeIndex->keepersGrantingTo(session->userId())) {
                keeper->sendGrantsToUserSession(userSessionId);
            }
        },
        Qt::QueuedConnection);
}

// On a miss the restorer may create the session, which files itself in the index through
// registerUserSession; hence the second read. It stays null when nothing waits under that id or
// the stored session has expired.
UserSession* UserSessionPool::findByUserSessionId(const QByteArray& userSessionId) const
{
    UserSession* session = m_byUserSessionId.value(userSessionId, nullptr);
    if (session == nullptr && m_restorer != nullptr) {
        m_restorer->restoreUserSessionById(userSessionId);
        session = m_byUserSessionId.value(userSessionId, nullptr);
    }
    return session;
}

UserSession* UserSessionPool::findByUserSessionIdHash(const QByteArray& userSessionIdHash) const
{
    UserSession* session = m_byUserSessionIdHash.value(userSessionIdHash, nullptr);
    if (session == nullptr && m_restorer != nullptr) {
        m_restorer->restoreUserSessionByIdHash(userSessionIdHash);
        session = m_byUserSessionIdHash.value(userSessionIdHash, nullptr);
    }
    return session;
}

// Restores whatever still waits, so the first call during a restore can be long and emits
// userSessionCreated for the sessions it makes. The result follows the hash's order, not the order
// of creation.
QList<UserSession*> UserSessionPool::allUserSessions() const
{
    if (m_restorer != nullptr) {
        m_restorer->restoreAllUserSessions();
    }
    return m_byUserSessionId.values();
}

int UserSessionPool::userSessionCount() const
{
    if (m_restorer != nullptr) {
        m_restorer->restoreAllUserSessions();
    }
    return int(m_byUserSessionId.size());
}

void UserSessionPool::restoreUserSessionsOf(qint64 userId) const
{
    if (m_restorer != nullptr) {
        m_restorer->restoreUserSessionsOfUser(userId);
    }
}

// Uses find, since a subscript would create an empty account for an unknown user and make
// hasUserSessionsOf answer true. The result is a copy, so a caller can end or release sessions
// while walking it without disturbing the account's list.
QList<UserSession*> UserSessionPool::listOfAccount(qint64 userId, std::list<UserSession*> Account::*list) const
{
    const auto found = m_byUserId.find(userId);
    if (found == m_byUserId.end()) {
        return {};
    }
    const std::list<UserSession*>& sessions = found->second.*list;
    return QList<UserSession*>(sessions.begin(), sessions.end());
}

QList<UserSession*> UserSessionPool::userSessionsByUserId(qint64 userId) const
{
    restoreUserSessionsOf(userId);
    return listOfAccount(userId, &Account::sessions);
}

QList<UserSession*> UserSessionPool::connectedUserSessionsByUserId(qint64 userId) const
{
    return listOfAccount(userId, &Account::connected);
}

QList<UserSession*> UserSessionPool::intercomUserSessionsByUserId(qint64 userId) const
{
    return listOfAccount(userId, &Account::inIntercom);
}

// The type's number contains no colon, so the first colon always ends it and two different pairs
// cannot share a key: type 3 with token "a:b" gives "3:a:b".
QString UserSessionPool::mobileDeviceKey(const ClientType& clientType, const QString& clientDeviceToken)
{
    return QString::number(clientType.value()) + QLatin1Char(':') + clientDeviceToken;
}

UserSession* UserSessionPool::findMobileUserSession(
    qint64 userId, const ClientType& clientType, const QString& clientDeviceToken) const
{
    restoreUserSessionsOf(userId);
    const auto found = m_byUserId.find(userId);
    if (found == m_byUserId.end()) {
        return nullptr;
    }
    // Among equal keys QMultiHash::value returns the one inserted last, which is how the newest
    // session wins.
    return found->second.mobileByDevice.value(mobileDeviceKey(clientType, clientDeviceToken), nullptr);
}

int UserSessionPool::liveUserSessionCountOfUser(qint64 userId) const
{
    restoreUserSessionsOf(userId);
    const auto found = m_byUserId.find(userId);
    return found == m_byUserId.end() ? 0 : found->second.liveCount;
}

QList<UserSession*> UserSessionPool::userSessionsByUserIds(const QList<qint64>& userIds) const
{
    QList<UserSession*> sessions;
    for (const qint64 userId : userIds) {
        sessions.append(userSessionsByUserId(userId));
    }
    return sessions;
}

// The set is needed because a user can belong to several of the rooms: with user 7 in rooms 1 and
// 2, the second visit finds the sessions in taken and skips them. The list keeps the order of
// first appearance, which the set alone would lose.
QList<UserSession*> UserSessionPool::userSessionsByRoomIds(const QList<qint64>& roomIds) const
{
    QList<UserSession*> sessions;
    QSet<UserSession*> taken;
    for (const qint64 roomId : roomIds) {
        for (const qint64 userId : m_server->engine()->userEngine()->userIdsByRoomId(roomId)) {
            for (UserSession* session : userSessionsByUserId(userId)) {
                if (!taken.contains(session)) {
                    taken.insert(session);
                    sessions.append(session);
                }
            }
        }
    }
    return sessions;
}

// Listeners hear of the end first, while the session can still be looked up. Only then is it taken
// out of the indexes and, as its entry's flags tell, out of the account's lists.
void UserSessionPool::onUserSessionIsAboutToBeDestroyed(UserSession* session)
{
    emit userSessionIsAboutToBeDestroyed(session);
    // While the session is still found: the withdrawals name its user as the allower.
    session->remoteControlAccessKeeper()->revokeAllGrants();
    m_byUserSessionId.remove(session->userSessionId());
    m_byUserSessionIdHash.remove(session->userSessionIdHash());
    // Taken by value: the positions remain usable after the hash has dropped the entry.
    const Entry entry = m_entries.take(session);
    m_inCreationOrder.erase(entry.inCreationOrder);
    Account& account = *entry.account;
    account.sessions.erase(entry.ofAccount);
    if (entry.connections > 0) {
        account.connected.erase(entry.connectedPosition);
    }
    if (entry.isUnheld) {
        account.unheld.erase(entry.unheldPosition);
    }
    if (entry.isInIntercom) {
        account.inIntercom.erase(entry.intercomPosition);
    }
    if (session->clientType().isMobile()) {
        account.mobileByDevice.remove(mobileDeviceKey(session->clientType(), session->clientDeviceToken()), session);
    }
    // endUserSession has already lowered the count for an ending session; lowering it again would
    // let the account exceed its bound.
    if (!entry.isEnding) {
        --account.liveCount;
    }
    // Comes last because the erase destroys the account that the reference above names. The other
    // lists hold subsets of sessions, so they are empty by now too.
    if (account.sessions.empty()) {
        m_byUserId.erase(session->userId());
    }
}

bool UserSessionPool::makeRoomForUserSessionOf(qint64 userId)
{
    // Waiting sessions count towards the bound as well, so they are restored before liveCount is
    // read.
    restoreUserSessionsOf(userId);
    const auto found = m_byUserId.find(userId);
    if (found == m_byUserId.end()) {
        return true;
    }
    Account& account = found->second;
    // How many sessions must go to leave room for one more: with a bound of 1000, 999 live
    // sessions give 0, 1000 give 1 and 1002 give 3. Checking this against the unheld ones before
    // ending any keeps a refusal free of side effects, and guarantees that the loop below never
    // takes the front of an empty list.
    const qsizetype excess = qsizetype(account.liveCount) - kMaxUserSessionsPerUser + 1;
    if (excess > 0 && qsizetype(account.unheld.size()) < excess) {
        return false;
    }
    while (account.liveCount >= kMaxUserSessionsPerUser) {
        UserSession* leastRecentlyUsed = account.unheld.front();
        qDebug().noquote() << "The" << leastRecentlyUsed->clientType().name()
                           << "client UserSession will be deleted to make room for a new login of its user.";
        // Lowers liveCount and removes the front of unheld at once, though the session itself is
        // deleted later; without that the loop would pick the same session forever.
        endUserSession(leastRecentlyUsed);
    }
    return true;
}

// A second call for the same session changes no counts, because isEnding guards them, and a
// repeated deleteLater is harmless in Qt. Until the deferred delete runs, lookups still find the
// session.
void UserSessionPool::endUserSession(UserSession* session)
{
    const auto found = m_entries.find(session);
    if (found != m_entries.end() && !found->isEnding) {
        Entry& entry = found.value();
        entry.isEnding = true;
        --entry.account->liveCount;
        if (entry.isUnheld) {
            entry.account->unheld.erase(entry.unheldPosition);
            entry.isUnheld = false;
        }
    }
    m_server->engine()->userSessionSnapshotEngine()->deleteUserSessionSnapshot(session->userSessionId());
    session->deleteLater();
}

void UserSessionPool::holdUserSession(UserSession* session)
{
    changeHolders(session, 0, 1);
}

void UserSessionPool::releaseUserSession(UserSession* session)
{
    changeHolders(session, 0, -1);
}

// The one place where holder counts change. It compares the state before and after, so the lists
// are touched only on a crossing: a second connection leaves connected as it is, and closing one
// of two does too. Sessions without an entry are ignored.
void UserSessionPool::changeHolders(UserSession* session, int connectionsDelta, int eventsChannelsDelta)
{
    const auto found = m_entries.find(session);
    if (found == m_entries.end()) {
        return;
    }
    Entry& entry = found.value();
    Account& account = *entry.account;
    const bool wasConnected = entry.connections > 0;
    // Clamped at zero, so a release without a matching hold cannot push the count below zero and
    // make a later hold go unnoticed.
    entry.connections = qMax(0, entry.connections + connectionsDelta);
    entry.eventsChannels = qMax(0, entry.eventsChannels + eventsChannelsDelta);
    const bool isConnected = entry.connections > 0;
    if (isConnected && !wasConnected) {
        entry.connectedPosition = account.connected.insert(account.connected.begin(), session);
    } else if (wasConnected && !isConnected) {
        account.connected.erase(entry.connectedPosition);
    }
    // An ending session stays out of unheld even when its last holder goes; otherwise
    // makeRoomForUserSessionOf could choose it again and count it off twice.
    const bool isUnheld = entry.connections == 0 && entry.eventsChannels == 0 && !entry.isEnding;
    if (isUnheld && !entry.isUnheld) {
        // Its client was there until now: the most recently used of those nothing holds.
        entry.unheldPosition = account.unheld.insert(account.unheld.end(), session);
    } else if (!isUnheld && entry.isUnheld) {
        account.unheld.erase(entry.unheldPosition);
    }
    entry.isUnheld = isUnheld;
}

// A held session needs no reordering: it joins the end of unheld when its last holder leaves.
void UserSessionPool::noteUserSessionUsed(const UserSession* session)
{
    const auto found = m_entries.find(session);
    if (found == m_entries.end() || !found->isUnheld) {
        return;
    }
    std::list<UserSession*>& unheld = found->account->unheld;
    // Splicing within one list moves the node itself, so unheldPosition remains valid and needs no
    // update.
    unheld.splice(unheld.end(), unheld, found->unheldPosition);
}

bool UserSessionPool::isUserSessionHeld(const UserSession* session) const
{
    const auto found = m_entries.constFind(session);
    // Read from the counts and not as the opposite of isUnheld, which is also false for an ending
    // session that nothing holds.
    return found != m_entries.constEnd() && (found->connections > 0 || found->eventsChannels > 0);
}

// The list is brought up to date before the signal is relayed, so a listener that merges the
// user's intercom sessions sees the new state. A summary that goes from one room to another keeps
// the session's place in the list.
void UserSessionPool::onUserSessionUserIntercomSummaryChanged(UserSession* session)
{
    const auto found = m_entries.find(session);
    if (found != m_entries.end()) {
        Entry& entry = found.value();
        const UserIntercomSummary summary = session->userIntercomSummary();
        const bool isInIntercom = !summary.roomIdsToReceiveAudioFrom().isEmpty()
            || !summary.roomIdsToStreamAudioTo().isEmpty() || !summary.roomIdsToReceiveCameraFrom().isEmpty()
            || !summary.roomIdsToStreamCameraTo().isEmpty();
        if (isInIntercom && !entry.isInIntercom) {
            entry.intercomPosition = entry.account->inIntercom.insert(entry.account->inIntercom.end(), session);
        } else if (!isInIntercom && entry.isInIntercom) {
            entry.account->inIntercom.erase(entry.intercomPosition);
        }
        entry.isInIntercom = isInIntercom;
    }
    emit userSessionUserIntercomSummaryChanged(session);
}

// The lookup may restore a session that still waits, which is how a client reconnecting during the
// restore finds it. A connection whose id names no session is not counted.
void UserSessionPool::onUserSessionIdSet(TcpConnection* connection)
{
    if (UserSession* session = findByUserSessionId(connection->userSessionId())) {
        session->m_lastBoundConnection = connection;
        changeHolders(session, 1, 0);
    }
}

void UserSessionPool::onConnectionIsAboutToBeDestroyed(TcpConnection* connection)
{
    const QByteArray userSessionId = connection->userSessionId();
    if (userSessionId.isEmpty()) {
        return;
    }
    UserSession* session = findByUserSessionId(userSessionId);
    if (session == nullptr) {
        return;
    }
    // The list still includes the connection that is going, so a size of 1 means it is the last.
    const TcpConnectionList bound = m_server->tcpConnectionPool()->connectionsByUserSessionId(userSessionId);
    if (bound.size() == 1) {
        emit lastConnectionForUserSessionIsAboutToBeDestroyed(session);
        session->onLastTcpConnectionForThisSessionIsAboutToBeDestroyed();
    }
    // Lowered after the signals, so their listeners still find the session among the connected
    // ones.
    changeHolders(session, -1, 0);
    // Only now: whatever the signals above sent the session still reached this connection.
    if (session->m_lastBoundConnection == connection) {
        // Takes the first other connection still bound: with A and B bound and A going, B takes
        // over; with A alone, the pointer becomes null and does not outlive the connection.
        const auto next = std::find_if(
            bound.cbegin(), bound.cend(), [connection](const TcpConnection* other) { return other != connection; });
        session->m_lastBoundConnection = next != bound.cend() ? *next : nullptr;
    }
}
