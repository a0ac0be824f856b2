#pragma once

#include <QList>
#include <QMutex>

namespace reduv_core_file_hash_calculator_impl {

class FileHashCalculatorTask;

// The queued tasks, served in turn. Shared by the caller threads that add and the worker
// thread that steps and removes; every operation holds the mutex. It does not own the
// tasks, but asks those still in it at its end to delete themselves later (or deletes them
// itself once their worker has finished).
class SynchronizedTaskList {
public:
    SynchronizedTaskList() = default;
    ~SynchronizedTaskList();

    SynchronizedTaskList(const SynchronizedTaskList&) = delete;
    SynchronizedTaskList& operator=(const SynchronizedTaskList&) = delete;

    void add(FileHashCalculatorTask* task);
    // The task at the cursor, cyclically; none once when the cursor was left past the end.
    FileHashCalculatorTask* next();
    void remove(FileHashCalculatorTask* task);

private:
    QMutex m_mutex;
    QList<FileHashCalculatorTask*> m_tasks;
    int m_cursor = 0;
};

} // namespace reduv_core_file_hash_calculator_impl
