/*
 * Quits the application once the pool has been without connections for the whole interval. The
 * constructor and each creation or destruction of a connection run checkConnections, which starts
 * or stops a single-shot timer.
 */
#include "PelgarServerIdleDetector.h"

#include "GreenTimer.h"
#include "TcpConnection.h"
#include "TcpConnectionPool.h"

#include <QCoreApplication>
#include <QDebug>

PelgarServerIdleDetector::PelgarServerIdleDetector(int idleTimeoutSec, TcpConnectionPool* pool, QObject* parent)
    : QObject(parent)
    , m_pool(pool)
    , m_idleTimer(new GreenTimer(this))
    , m_intervalMs(qint64(idleTimeoutSec) * 1000)
{
    connect(pool, &TcpConnectionPool::connectionCreated, this, &PelgarServerIdleDetector::checkConnections);
    connect(pool, &TcpConnectionPool::connectionDestroyed, this, &PelgarServerIdleDetector::checkConnections);
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(m_intervalMs);
    connect(m_idleTimer, &GreenTimer::timeout, this, &PelgarServerIdleDetector::onIdleTimeout);
    // Starts the count at once, since a server nobody connects to would get no signal from the
    // pool.
    checkConnections();
}

bool PelgarServerIdleDetector::isCounting() const
{
    return m_idleTimer->isActive();
}

void PelgarServerIdleDetector::checkConnections()
{
    // The count decides, not the signal: when one of two connections goes, 1 is left and no timer
    // starts.
    if (m_pool->connectionCount() > 0) {
        if (m_idleTimer->isActive()) {
            m_idleTimer->stop();
            qDebug() << "Idle timeout canceled by incoming connection.";
        }
        return;
    }
    // Starting a running timer again would begin the interval anew and put off the quit.
    if (m_idleTimer->isActive()) {
        return;
    }
    m_idleTimer->start();
    qDebug().noquote() << "Idle timeout is set to" << m_intervalMs / 1000 << "seconds.";
}

void PelgarServerIdleDetector::onIdleTimeout()
{
    qInfo() << "Quit by idle timeout";
    QCoreApplication::quit();
}
