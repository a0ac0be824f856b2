/*
 * Sends one message object to many connections with few cross-thread calls. The list methods first
 * choose the recipients; the recipients are then grouped by the worker thread that serves them,
 * and each thread gets one call carrying its workers' serial numbers. While the commit gate is
 * holding, those calls wait in it instead of going out. A fan-out does the choosing and grouping
 * once, in its constructor, and reuses the result for each later send.
 */
#include "TcpConnectionList.h"

#include "CommitGate.h"
#include "OutgoingNetworkMessage.h"
#include "TcpConnection.h"
#include "TcpSocketWorkerThread.h"

#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>

#include <limits>

using tcp_connection_impl::TcpSocketWorkerThread;

TcpConnectionList::TcpConnectionList(const QList<TcpConnection*>& connections)
    : QList<TcpConnection*>(connections)
{
}

TcpConnectionList TcpConnectionList::allByClientProtocolVersionRange(short minimum, short maximum) const
{
    // Both bounds are inclusive and the version is compared as an int: with 0 to 32767, a
    // connection at -1 is left out and one at 0 is taken. Only selected connections enter the set,
    // so a repeated one outside the range is passed over without a log line.
    TcpConnectionList selected;
    QSet<const TcpConnection*> taken;
    taken.reserve(size());
    for (TcpConnection* connection : *this) {
        if (connection == nullptr) {
            qCritical() << "The nullptr encountered while a Connection* expected.";
            continue;
        }
        if (taken.contains(connection)) {
            qCritical() << "Duplicate connection encountered. Ignored.";
            continue;
        }
        const int version = connection->clientProtocolVersion();
        if (version < minimum || version > maximum) {
            continue;
        }
        taken.insert(connection);
        selected.append(connection);
    }
    return selected;
}

void TcpConnectionList::removeAllByUserSessionId(const QByteArray& userSessionId)
{
    // Null entries go too, whatever the id. A connection not bound yet has an empty id, so an
    // empty argument matches it.
    removeIf([&userSessionId](const TcpConnection* connection) {
        if (connection == nullptr) {
            qCritical() << "The nullptr encountered while a Connection* expected.";
            return true;
        }
        return connection->userSessionId() == userSessionId;
    });
}

namespace {

// A client that has not completed its handshake (version -1) gets nothing.
TcpConnectionList connectionsWithHandshake(const TcpConnectionList& connections)
{
    return connections.allByClientProtocolVersionRange(0, std::numeric_limits<short>::max());
}

} // namespace

void TcpConnectionList::sendToClient(
    const client_server_protocol::NetworkMessage& networkMessage, bool isUnhurried) const
{
    // Chosen before the message is copied, so a list without recipients costs no copy.
    const TcpConnectionList recipients = connectionsWithHandshake(*this);
    if (recipients.isEmpty()) {
        return;
    }
    const SharedOutgoingNetworkMessage message = OutgoingNetworkMessage::copyOf(networkMessage, isUnhurried);
    if (message == nullptr) {
        return;
    }
    recipients.sendSharedToEach(message);
}

void TcpConnectionList::sendSharedToClient(const SharedOutgoingNetworkMessage& message) const
{
    connectionsWithHandshake(*this).sendSharedToEach(message);
}

namespace {

TcpConnectionFanOut::Batches batchesOf(const TcpConnectionList& connections)
{
    // Few threads serve many connections: one queued call per thread instead of one per
    // connection keeps a large room's fan-out off the main thread's budget.
    QVarLengthArray<std::pair<TcpSocketWorkerThread*, QList<quint64>>, 16> batches;
    // A linear search is enough for the few threads. Connections with serials 5, 6 and 7 on
    // threads A, B and A give A: 5, 7 and B: 6; within a thread the list's order is kept.
    for (const TcpConnection* connection : connections) {
        if (connection == nullptr) {
            qCritical() << "The nullptr encountered while a Connection* expected.";
            continue;
        }
        TcpSocketWorkerThread* thread = connection->workerThread();
        auto batch
            = std::find_if(batches.begin(), batches.end(), [thread](const auto& b) { return b.first == thread; });
        if (batch == batches.end()) {
            batches.append({ thread, {} });
            // Appending may move the array's storage, so the iterator is taken anew.
            batch = batches.end() - 1;
        }
        batch->second.append(connection->workerSerial());
    }
    return TcpConnectionFanOut::Batches(batches.begin(), batches.end());
}

void sendBatches(const TcpConnectionFanOut::Batches& batches, const TcpConnectionList& recipients,
    const QList<SharedOutgoingNetworkMessage>& messages)
{
    // Captures by value, because the gate may run it after this function has returned. The lists
    // share their data, so the copies are cheap.
    const auto send = [batches, messages] {
        for (const auto& [thread, workerSerials] : batches) {
            if (messages.size() == 1) {
                thread->sendToWorkers(workerSerials, messages.first());
            } else {
                thread->sendToWorkers(workerSerials, messages);
            }
        }
    };
    // With the gate not holding, the calls are made at once, on the caller's thread.
    CommitGate& gate = CommitGate::instance();
    if (!gate.isHolding()) {
        send();
        return;
    }
    // Until the turn's commit; the pool threads live as long as the process, and a worker gone
    // by then is skipped by its thread.
    QList<QPointer<TcpConnection>> held;
    // A recipient may be deleted while the send is held; its guarded pointer then turns null
    // instead of dangling.
    held.reserve(recipients.size());
    for (TcpConnection* connection : recipients) {
        if (connection != nullptr) {
            held.append(connection);
        }
    }
    // The whole send is held as one entry, with what to do for its recipients if the commit fails.
    gate.hold(send, [held] { TcpConnection::closeAll(held); });
}

} // namespace

// Duplicates are not removed here: a connection listed twice has its serial in its batch twice.
void TcpConnectionList::sendSharedToEach(const SharedOutgoingNetworkMessage& message) const
{
    if (message == nullptr) {
        qCritical() << "The nullptr encountered while an OutgoingNetworkMessage expected.";
        return;
    }
    sendBatches(batchesOf(*this), *this, { message });
}

namespace {

// In a mass disconnect most connections of an audience are gone on their threads long before the
// main thread has seen them go: a frame for each would cost their threads a send per change to
// drop, at the time the survivors' pings wait behind them.
TcpConnectionList openConnectionsWithHandshake(const TcpConnectionList& connections)
{
    TcpConnectionList recipients = connectionsWithHandshake(connections);
    // The handshake filter has already dropped nulls, so the pointer can be used unchecked.
    recipients.removeIf([](const TcpConnection* connection) { return connection->isClosed(); });
    return recipients;
}

} // namespace

// The batches are built from the filtered recipients, so m_recipients must stay declared before
// m_batches: members are initialized in the order of their declaration.
TcpConnectionFanOut::TcpConnectionFanOut(const TcpConnectionList& connections)
    : m_recipients(openConnectionsWithHandshake(connections))
    , m_batches(batchesOf(m_recipients))
{
}

void TcpConnectionFanOut::send(const SharedOutgoingNetworkMessage& message) const
{
    if (message == nullptr) {
        qCritical() << "The nullptr encountered while an OutgoingNetworkMessage expected.";
        return;
    }
    // Without recipients nothing is sent, and no empty entry is put into the gate.
    if (!m_recipients.isEmpty()) {
        sendBatches(m_batches, m_recipients, { message });
    }
}

void TcpConnectionFanOut::send(const QList<SharedOutgoingNetworkMessage>& messages) const
{
    if (m_recipients.isEmpty() || messages.isEmpty()) {
        return;
    }
    // One null rejects the whole run before anything is sent, so recipients never get part of it.
    if (std::any_of(messages.cbegin(), messages.cend(),
            [](const SharedOutgoingNetworkMessage& message) { return message == nullptr; })) {
        qCritical() << "The nullptr encountered while an OutgoingNetworkMessage expected.";
        return;
    }
    // Three messages to recipients on four threads make four calls here, where three single sends
    // would make twelve.
    sendBatches(m_batches, m_recipients, messages);
}
