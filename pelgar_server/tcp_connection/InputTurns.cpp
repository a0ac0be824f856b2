#include "InputTurns.h"

#include "GreenTimerContext.h"
#include "TcpConnection.h"

#include <QTimer>

namespace tcp_connection_impl {

InputTurns& InputTurns::ofCurrentThread()
{
    static thread_local InputTurns turns;
    return turns;
}

void InputTurns::add(TcpConnection* connection, bool mayRunNow)
{
    const bool isAlone = m_ready.isEmpty() && !m_isSliceScheduled && !m_isInSlice;
    m_ready.append(connection);
    if (mayRunNow && isAlone) {
        runSlice(false);
        return;
    }
    scheduleSlice();
}

void InputTurns::scheduleSlice()
{
    if (m_isSliceScheduled) {
        return;
    }
    m_isSliceScheduled = true;
    // Behind the events already queued to the thread: the sockets and timers served since the last
    // slice, and the commit of what it wrote, whose answers go out with it.
    QTimer::singleShot(0, [this] { runSlice(true); });
}

void InputTurns::runSlice(bool isScheduled)
{
    if (isScheduled) {
        m_isSliceScheduled = false;
    }
    m_isInSlice = true;
    // On the green clock, which a test may drive, so that what a slice holds does not hang on the
    // machine's speed there.
    const qint64 sliceEnd = GreenTimerContext::now() + kSliceMsec;
    while (!m_ready.isEmpty() && GreenTimerContext::now() < sliceEnd) {
        const QPointer<TcpConnection> connection = m_ready.takeFirst();
        // One that went meanwhile is simply not there.
        if (connection != nullptr && connection->handleNextInput() && connection != nullptr) {
            m_ready.append(connection);
        }
    }
    m_isInSlice = false;
    if (!m_ready.isEmpty()) {
        scheduleSlice();
    }
}

} // namespace tcp_connection_impl
