/*
 * Ends a session that has been silent for its client type's time-out. Each touch() restarts a
 * one-shot timer; when that fires, the connections are asked when they last heard their peer, and
 * the timer is either set for the remainder or the session is deleted. Types without a time-out
 * get no timer, but their activity is still recorded.
 */
#include "UserSessionExpirer.h"

#include "ClientType.h"
#include "GreenTimer.h"
#include "GreenTimerContext.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "TcpConnection.h"
#include "TcpConnectionList.h"
#include "TcpConnectionPool.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

qint64 sessionTimeoutMillis(const ClientType& clientType, const PelgarServerConfig& config)
{
    switch (clientType.value()) {
    case ClientType::Web:
        // Widened before multiplying: 3,000,000 s gives 3,000,000,000 ms, more than a 32-bit int
        // holds.
        return qint64(config.webApiSessionTimeoutSec()) * 1000;
    case ClientType::Android:
    case ClientType::iOS:
        return qint64(config.mobileSessionTimeoutSec()) * 1000;
    default:
        return -1;
    }
}

UserSessionExpirer::UserSessionExpirer(UserSession* session)
    : QObject(session)
    , m_session(session)
    , m_lastActivityUtcMillis(QDateTime::currentMSecsSinceEpoch())
    , m_timeoutMsec(sessionTimeoutMillis(session->clientType(), session->server()->config()))
{
    if (m_timeoutMsec == -1) {
        return;
    }
    m_expiryTimer = new GreenTimer(this);
    connect(m_expiryTimer, &GreenTimer::timeout, this, &UserSessionExpirer::onExpireTimeout);
    m_expiryTimer->setSingleShot(true);
    m_expiryTimer->start(m_timeoutMsec);
}

void UserSessionExpirer::touch()
{
    m_lastActivityUtcMillis = QDateTime::currentMSecsSinceEpoch();
    if (m_expiryTimer != nullptr) {
        m_expiryTimer->start(m_timeoutMsec);
    }
    // Reported for sessions without a timer as well.
    m_session->server()->userSessionPool()->noteUserSessionUsed(m_session);
}

void UserSessionExpirer::onExpireTimeout()
{
    // Its connections hear the client on their own threads: what reached them while this thread
    // was held counts, though its messages still wait to be handled here.
    const qint64 now = GreenTimerContext::now();
    // Starts at the full time-out, which stands for nothing heard; only a more recent sign lowers
    // it.
    qint64 heardAgo = m_timeoutMsec;
    const TcpConnectionList connections
        = m_session->server()->tcpConnectionPool()->connectionsByUserSessionId(m_session->userSessionId());
    for (const TcpConnection* connection : connections) {
        const qint64 sign = connection->lastPeerSignMsec();
        if (sign != TcpConnection::kNoPeerSign) {
            // A connection's thread may note a sign after now was read, so a negative age counts
            // as 0. The smallest age wins.
            heardAgo = std::min(heardAgo, std::max<qint64>(0, now - sign));
        }
    }
    if (heardAgo < m_timeoutMsec) {
        // The signs are on the green timers' clock, so only their age is carried over to UTC. The
        // maximum keeps a later recorded activity from being moved back.
        m_lastActivityUtcMillis = std::max(m_lastActivityUtcMillis, QDateTime::currentMSecsSinceEpoch() - heardAgo);
        // With a time-out of 60,000 ms and a sign 15,000 ms ago, the timer runs for another 45,000
        // ms, ending a full time-out after that sign.
        m_expiryTimer->start(m_timeoutMsec - heardAgo);
        return;
    }
    qDebug().noquote() << "The" << m_session->clientType().name()
                       << "client UserSession will be deleted because it has expired by timeout.";
    m_session->deleteLater();
}
