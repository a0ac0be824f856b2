#pragma once

#include "FileHashSynchronizedTaskList.h"

#include <QObject>

class QThread;

namespace reduv_core_file_hash_calculator_impl {

class FileHashCalculatorTask;

// Lives on the worker thread and runs one step of one task at a time, taking the tasks in
// turn, so a large file never holds up a small one for more than a step.
class TaskCarousel : public QObject {
    Q_OBJECT

public:
    // Moves itself to the worker thread.
    explicit TaskCarousel(QThread* workerThread);

    // Called on the task's own thread: moves it to the worker and queues it.
    void addTask(FileHashCalculatorTask* task);

private slots:
    void onService();

private:
    QThread* m_workerThread;
    SynchronizedTaskList m_taskList;
};

} // namespace reduv_core_file_hash_calculator_impl
