/*
 * Counts the open transactions of a thread and queues sends while the count is above zero. Each
 * commit or failure lowers the count and calls settle(), which does nothing until the last one has
 * ended and then runs one action per queued entry, in order.
 */
#include "CommitGate.h"

#include <QDebug>

#include <utility>

CommitGate& CommitGate::instance()
{
    thread_local CommitGate gate;
    return gate;
}

void CommitGate::transactionOpened()
{
    ++m_openTransactions;
}

void CommitGate::transactionCommitted()
{
    if (m_openTransactions == 0) {
        qCritical() << "A commit was reported without an open transaction.";
        return;
    }
    --m_openTransactions;
    settle();
}

void CommitGate::transactionFailed(const QString& explanation)
{
    if (m_openTransactions == 0) {
        qCritical() << "A failed commit was reported without an open transaction.";
        return;
    }
    --m_openTransactions;
    // Kept until the count reaches zero: with two open, one failure refuses everything held, even
    // if the other commits.
    m_hasFailed = true;
    if (!explanation.isEmpty()) {
        m_failureExplanation = explanation;
    }
    settle();
}

void CommitGate::hold(std::function<void()> release, std::function<void()> refuse)
{
    if (!isHolding()) {
        release();
        return;
    }
    m_held.append(Held { std::move(release), std::move(refuse) });
}

void CommitGate::settle()
{
    if (isHolding()) {
        return;
    }
    // Taken first: what runs may open the next transaction and hand over new sends.
    const QList<Held> held = std::exchange(m_held, {});
    // Reset before the actions run, so a transaction they open starts without the old failure.
    const bool hasFailed = std::exchange(m_hasFailed, false);
    if (hasFailed && !held.isEmpty()) {
        qCritical() << "The turn's changes were not committed: the recipients of" << held.size()
                    << "held sends are closed instead of answered.";
    }
    for (const Held& entry : held) {
        const std::function<void()>& action = hasFailed ? entry.refuse : entry.release;
        if (action) {
            action();
        }
    }
    // Cleared only now because the refusals read it through failureExplanation().
    if (hasFailed) {
        m_failureExplanation.clear();
    }
}
