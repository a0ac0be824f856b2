/*
 * Keeps raw task pointers in a list under one mutex, with a cursor that moves on at each next
 * call. A task added goes to the end and waits for the cursor to reach it.
 */
#include "FileHashSynchronizedTaskList.h"

#include "FileHashCalculatorTask.h"

#include <QDebug>
#include <QThread>

namespace reduv_core_file_hash_calculator_impl {

SynchronizedTaskList::~SynchronizedTaskList()
{
    const QMutexLocker locker(&m_mutex);
    for (FileHashCalculatorTask* task : std::as_const(m_tasks)) {
        // A finished worker would never get round to a deferred deletion.
        if (task->thread()->isFinished()) {
            delete task;
        } else {
            task->deleteLater();
        }
    }
    m_tasks.clear();
}

void SynchronizedTaskList::add(FileHashCalculatorTask* task)
{
    const QMutexLocker locker(&m_mutex);
    if (m_tasks.contains(task)) {
        qCritical() << "Already contains this task";
        return;
    }
    m_tasks.append(task);
}

FileHashCalculatorTask* SynchronizedTaskList::next()
{
    const QMutexLocker locker(&m_mutex);
    const int index = m_cursor;
    FileHashCalculatorTask* task = index >= 0 && index < m_tasks.size() ? m_tasks.at(index) : nullptr;
    // Removal does not shift the cursor. With A, B, C, serving A sets it to 1; once A is removed,
    // 1 is C, and B follows after the wrap to 0.
    m_cursor = index + 1 >= m_tasks.size() ? 0 : index + 1;
    return task;
}

void SynchronizedTaskList::remove(FileHashCalculatorTask* task)
{
    const QMutexLocker locker(&m_mutex);
    m_tasks.removeAll(task);
}

} // namespace reduv_core_file_hash_calculator_impl
