#pragma once

#include <QHash>
#include <QList>

// Per integer key, how many times something ran and how long it took in total (in the
// unit the caller adds; nanoseconds in the server).
class ExecutionTimeStats {
public:
    class Entry {
    public:
        explicit Entry(int key)
            : m_key(key)
        {
        }

        // Runs that took this long together.
        void add(qint64 duration, qint64 count = 1);

        int key() const { return m_key; }
        qint64 count() const { return m_count; }
        qint64 totalTime() const { return m_totalTime; }
        // Nanoseconds to whole milliseconds, truncating toward zero.
        qint64 totalTimeInMillis() const { return m_totalTime / 1000000; }

    private:
        int m_key;
        qint64 m_count = 0;
        qint64 m_totalTime = 0;
    };

    ExecutionTimeStats() = default;
    ~ExecutionTimeStats();
    ExecutionTimeStats(const ExecutionTimeStats&) = delete;
    ExecutionTimeStats& operator=(const ExecutionTimeStats&) = delete;

    void add(int key, qint64 duration, qint64 count = 1);
    // Largest total first; the entries stay owned by this table until clear().
    QList<const Entry*> sortedEntries() const;
    void clear();

private:
    QHash<int, Entry*> m_entries;
};
