#pragma once

#include <QList>
#include <QPointer>

class TcpConnection;

namespace tcp_connection_impl {

// The main thread's share of what native connections send: each connection's messages in their
// order, the connections in turn, one message each a turn, in slices of about kSliceMsec with the
// event loop served between them. So a hundred clients that pipeline thousands of requests each
// hold a colleague's request back by a round of theirs, not by all they sent, and nobody's
// requests keep the main thread from its sockets and timers. One per thread (the main thread's in
// the server).
class InputTurns {
public:
    static constexpr qint64 kSliceMsec = 20;

    // The calling thread's.
    static InputTurns& ofCurrentThread();

    // The connection has a message to handle (TcpConnection::handleNextInput); it takes its turn
    // behind the others. Once listed it stays listed until its turn comes. A caller straight from
    // the event loop may have it handled at once when nobody waits and no slice runs, as a lone
    // request was before the turns.
    void add(TcpConnection* connection, bool mayRunNow = false);

private:
    void scheduleSlice();
    void runSlice(bool isScheduled);

    QList<QPointer<TcpConnection>> m_ready;
    bool m_isSliceScheduled = false;
    bool m_isInSlice = false;
};

} // namespace tcp_connection_impl
