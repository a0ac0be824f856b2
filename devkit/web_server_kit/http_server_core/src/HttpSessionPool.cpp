/*
 * Keeps sessions findable by id and deletes the idle ones from a timer. Each find() renews the
 * session's time, which the sweep compares with the clock. A session deleted elsewhere removes its
 * own entry through its signal.
 */
#include "HttpSessionPool.h"

#include "HttpServer.h"
#include "HttpSession.h"

#include <QDateTime>
#include <QTimer>

HttpSessionPool::HttpSessionPool(HttpServer* server)
    : QObject(server)
    , m_server(server)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &HttpSessionPool::service);
    m_timer->start(kSweepIntervalMsecs);
}

void HttpSessionPool::add(HttpSession* session)
{
    m_sessions.insert(session->id(), session);
    connect(session, &HttpSession::isAboutToBeDestroyed, this, &HttpSessionPool::onHttpSessionIsAboutToBeDestroyed);
}

HttpSession* HttpSessionPool::find(const QString& id)
{
    HttpSession* session = m_sessions.value(id);
    if (session != nullptr) {
        session->setLastAccessTime(QDateTime::currentMSecsSinceEpoch());
    }
    return session;
}

void HttpSessionPool::onHttpSessionIsAboutToBeDestroyed(HttpSession* session)
{
    if (!m_sessions.isEmpty()) {
        m_sessions.remove(session->id());
    }
}

void HttpSessionPool::service()
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        HttpSession* session = it.value();
        // A session last used at 1000000 is kept up to and including 2800000 and goes at the first
        // sweep after that.
        if (session->lastAccessTime() + kMaxIdleMsecs < QDateTime::currentMSecsSinceEpoch()) {
            it = m_sessions.erase(it);
            // Without this, the destructor's signal would call back into the pool and touch the
            // hash in the middle of the loop.
            disconnect(session, nullptr, this, nullptr);
            delete session;
        } else {
            ++it;
        }
    }
}
