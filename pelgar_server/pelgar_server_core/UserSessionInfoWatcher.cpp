/*
 * Tells a user's connected clients when one of the user's sessions appears, changes its connection
 * or goes. Signals of the two pools are not answered on the spot: each queues a send for a later
 * turn of the event loop, when the change under way has finished. The queued calls carry ids and
 * hashes instead of pointers, since the session or connection may be gone by then.
 */
#include "UserSessionInfoWatcher.h"

#include "PelgarServer.h"
#include "TcpConnection.h"
#include "TcpConnectionFinder.h"
#include "TcpConnectionPool.h"
#include "UserSession.h"
#include "UserSessionEventSender.h"
#include "UserSessionPool.h"

#include <QTimer>

// The watcher is the timer's context, so calls still queued when it is destroyed are dropped and
// their captured this is not used.
template <typename Function> void UserSessionInfoWatcher::later(Function function)
{
    QTimer::singleShot(0, Qt::PreciseTimer, this, std::move(function));
}

UserSessionInfoWatcher::UserSessionInfoWatcher(PelgarServer* server)
    : QObject(server)
    , m_server(server)
{
    UserSessionPool* pool = server->userSessionPool();
    connect(pool, &UserSessionPool::userSessionCreated, this, [this](UserSession* session) {
        later([this, userSessionId = session->userSessionId()] { sendCreated(userSessionId); });
    });
    connect(server->tcpConnectionPool(), &TcpConnectionPool::userSessionIdSet, this, [this](TcpConnection* connection) {
        later([this, userSessionId = connection->userSessionId()] { sendUpdated(userSessionId); });
    });
    // At the signal the connection still exists; the delay lets it go first, so that the info is
    // built from the connections that remain, with address 0 if there are none.
    connect(
        pool, &UserSessionPool::lastConnectionForUserSessionIsAboutToBeDestroyed, this, [this](UserSession* session) {
            later([this, userSessionId = session->userSessionId()] { sendUpdated(userSessionId); });
        });
    connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this, [this](UserSession* session) {
        // Both values are copied now, as the session is in its destructor and cannot be looked up
        // later.
        later([this, userId = session->userId(), hash = session->userSessionIdHash()] { sendDeleted(userId, hash); });
    });
}

void UserSessionInfoWatcher::sendCreated(const QByteArray& userSessionId)
{
    const UserSession* session = m_server->userSessionPool()->findByUserSessionId(userSessionId);
    // The session ended between the signal and this turn; its deletion is announced by
    // sendDeleted().
    if (session == nullptr) {
        return;
    }
    user_session_event_sender::sendUserSessionCreated(
        TcpConnectionFinder(m_server).byUserId(session->userId()), session->userSessionInfo());
}

void UserSessionInfoWatcher::sendUpdated(const QByteArray& userSessionId)
{
    const UserSession* session = m_server->userSessionPool()->findByUserSessionId(userSessionId);
    if (session == nullptr) {
        return;
    }
    // The info is built at sending time, so several queued updates each carry the state of that
    // moment, not of their signal. It goes to the connections of the user, not just to those of
    // this session.
    user_session_event_sender::sendUserSessionInfoUpdated(
        TcpConnectionFinder(m_server).byUserId(session->userId()), session->userSessionInfo());
}

// Needs no session lookup: the user id finds the receivers and the hash names the session that
// went.
void UserSessionInfoWatcher::sendDeleted(qint64 userId, const QByteArray& userSessionIdHash)
{
    user_session_event_sender::sendUserSessionDeleted(
        TcpConnectionFinder(m_server).byUserId(userId), userSessionIdHash);
}
