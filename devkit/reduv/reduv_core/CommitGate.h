#pragma once

#include <QList>
#include <QString>

#include <functional>

// Holds back what the server tells its clients while a database transaction is open, so that no
// client hears of a change before the change is on disk. The storage reports here when a
// transaction opens and how it ended; a sender that would send while one is open hands over the
// sending instead. After the commit everything held goes out in the order it was handed over;
// after a failed commit none of it does, and each held recipient is closed instead, so that its
// client reconnects and reads what the storage really holds. Nothing open, nothing held: the
// sender sends at once.
//
// One per thread (the storage and the connections both live on the main thread); not locked.
class CommitGate {
public:
    static CommitGate& instance();

    CommitGate() = default;
    CommitGate(const CommitGate&) = delete;
    CommitGate& operator=(const CommitGate&) = delete;

    // From the storage; several storages of one thread each report their own transactions, and
    // the held sends wait until every one of them has ended.
    void transactionOpened();
    void transactionCommitted();
    // The explanation, when the storage has one its clients can act on (the disk is full), is
    // told to the held recipients before they are closed; without one they are closed silently.
    void transactionFailed(const QString& explanation = QString());
    // While the refusals of a failed commit run: the explanation they pass on, else empty.
    const QString& failureExplanation() const { return m_failureExplanation; }

    bool isHolding() const { return m_isEnabled && m_openTransactions > 0; }
    // While holding: `release` runs once every open transaction has committed, `refuse` instead
    // when one of them failed. Each runs at most once, on this thread.
    void hold(std::function<void()> release, std::function<void()> refuse);
    int heldCount() const { return int(m_held.size()); }

    // From whoever takes a client's request, before handling it: lets the storage tell the
    // requests that write into one transaction apart, to wait for the rest of a group.
    void requestTaken() { ++m_requestSerial; }
    quint64 requestSerial() const { return m_requestSerial; }

    // Off, everything is sent at once, as if no transaction were ever open: the baseline that
    // measurements compare against. On by default; switched only while nothing is held.
    void setEnabled(bool isEnabled) { m_isEnabled = isEnabled; }

private:
    struct Held {
        std::function<void()> release;
        std::function<void()> refuse;
    };

    void settle();

    bool m_isEnabled = true;
    int m_openTransactions = 0;
    bool m_hasFailed = false;
    QString m_failureExplanation;
    quint64 m_requestSerial = 0;
    QList<Held> m_held;
};
