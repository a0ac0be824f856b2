#include "FrameBudget.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace tcp_connection_impl {

FrameBudget& FrameBudget::instance()
{
    static FrameBudget budget;
    return budget;
}

bool FrameBudget::take(quint64 waiter, qint64 bytes, std::function<void()> granted)
{
    const std::lock_guard lock(m_mutex);
    // A frame larger than the whole bound still goes, alone: no frame may wait forever.
    if (m_waiters.empty() && (m_used + bytes <= m_limit || m_used == 0)) {
        m_used += bytes;
        return true;
    }
    m_waiters.push_back(Waiter { waiter, bytes, std::move(granted) });
    return false;
}

void FrameBudget::add(qint64 bytes)
{
    const std::lock_guard lock(m_mutex);
    m_used += bytes;
}

void FrameBudget::giveBack(qint64 bytes)
{
    if (bytes <= 0) {
        return;
    }
    QList<std::function<void()>> grants;
    {
        const std::lock_guard lock(m_mutex);
        m_used = std::max<qint64>(0, m_used - bytes);
        letInLocked(&grants);
    }
    for (const std::function<void()>& granted : std::as_const(grants)) {
        granted();
    }
}

bool FrameBudget::cancel(quint64 waiter)
{
    QList<std::function<void()>> grants;
    {
        const std::lock_guard lock(m_mutex);
        const auto found
            = std::find_if(m_waiters.begin(), m_waiters.end(), [waiter](const Waiter& w) { return w.key == waiter; });
        if (found == m_waiters.end()) {
            return false;
        }
        m_waiters.erase(found);
        // The ones behind a first that left may fit now.
        letInLocked(&grants);
    }
    for (const std::function<void()>& granted : std::as_const(grants)) {
        granted();
    }
    return true;
}

void FrameBudget::letInLocked(QList<std::function<void()>>* grants)
{
    // In their order: a large frame is not passed over for ever by smaller ones behind it.
    while (!m_waiters.empty() && (m_used + m_waiters.front().bytes <= m_limit || m_used == 0)) {
        m_used += m_waiters.front().bytes;
        grants->append(std::move(m_waiters.front().granted));
        m_waiters.pop_front();
    }
}

qint64 FrameBudget::usedBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_used;
}

qsizetype FrameBudget::waiterCount() const
{
    const std::lock_guard lock(m_mutex);
    return qsizetype(m_waiters.size());
}

} // namespace tcp_connection_impl
