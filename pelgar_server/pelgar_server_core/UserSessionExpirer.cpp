#include "UserSessionExpirer.h"

#include "ClientType.h"
#include "GreenTimer.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QDateTime>
#include <QDebug>

qint64 sessionTimeoutMillis(const ClientType& clientType, const PelgarServerConfig& config)
{
    switch (clientType.value()) {
    case ClientType::Web:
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
{
    const qint64 timeout = sessionTimeoutMillis(session->clientType(), session->server()->config());
    if (timeout == -1) {
        return;
    }
    m_expiryTimer = new GreenTimer(this);
    connect(m_expiryTimer, &GreenTimer::timeout, this, &UserSessionExpirer::onExpireTimeout);
    m_expiryTimer->setInterval(timeout);
    m_expiryTimer->setSingleShot(true);
    m_expiryTimer->start();
}

void UserSessionExpirer::touch()
{
    m_lastActivityUtcMillis = QDateTime::currentMSecsSinceEpoch();
    if (m_expiryTimer != nullptr) {
        m_expiryTimer->start();
    }
    m_session->server()->userSessionPool()->noteUserSessionUsed(m_session);
}

void UserSessionExpirer::onExpireTimeout()
{
    qDebug().noquote() << "The" << m_session->clientType().name()
                       << "client UserSession will be deleted because it has expired by timeout.";
    m_session->deleteLater();
}
