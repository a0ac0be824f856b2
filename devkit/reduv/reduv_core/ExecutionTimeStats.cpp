/*
 * Sums run counts and durations per key in heap-allocated entries owned by the table. The first
 * add for a key creates its entry, and clear or destruction deletes it, so pointers from
 * sortedEntries must not be used after either.
 */
#include "ExecutionTimeStats.h"

#include <algorithm>

void ExecutionTimeStats::Entry::add(qint64 duration, qint64 count)
{
    m_count += count;
    m_totalTime += duration;
}

ExecutionTimeStats::~ExecutionTimeStats()
{
    qDeleteAll(m_entries);
}

void ExecutionTimeStats::add(int key, qint64 duration, qint64 count)
{
    Entry*& entry = m_entries[key];
    if (!entry) {
        entry = new Entry(key);
    }
    entry->add(duration, count);
}

QList<const ExecutionTimeStats::Entry*> ExecutionTimeStats::sortedEntries() const
{
    QList<const Entry*> entries;
    entries.reserve(m_entries.size());
    for (const Entry* entry : m_entries) {
        entries.append(entry);
    }
    // Entries with equal totals come in no fixed order.
    std::sort(
        entries.begin(), entries.end(), [](const Entry* a, const Entry* b) { return a->totalTime() > b->totalTime(); });
    return entries;
}

void ExecutionTimeStats::clear()
{
    qDeleteAll(m_entries);
    m_entries.clear();
}
