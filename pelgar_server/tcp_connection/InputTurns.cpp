#include "InputTurns.h"

#include "TcpConnection.h"

#include <QElapsedTimer>
#include <QTimer>

namespace tcp_connection_impl {

InputTurns& InputTurns::ofCurrentThread()
{
    static thread_local InputTurns turns;
    return turns;
}

void InputTurns::add(TcpConnection* connection)
{
    m_ready.append(connection);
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
    QTimer::singleShot(0, [this] { runSlice(); });
}

void InputTurns::runSlice()
{
    m_isSliceScheduled = false;
    QElapsedTimer slice;
    slice.start();
    while (!m_ready.isEmpty() && slice.elapsed() < kSliceMsec) {
        const QPointer<TcpConnection> connection = m_ready.takeFirst();
        // One that went meanwhile is simply not there.
        if (connection != nullptr && connection->handleNextInput() && connection != nullptr) {
            m_ready.append(connection);
        }
    }
    if (!m_ready.isEmpty()) {
        scheduleSlice();
    }
}

} // namespace tcp_connection_impl
