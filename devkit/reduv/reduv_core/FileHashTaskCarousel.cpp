#include "FileHashTaskCarousel.h"

#include "FileHashCalculatorTask.h"

#include <QThread>

namespace reduv_core_file_hash_calculator_impl {

TaskCarousel::TaskCarousel(QThread* workerThread)
    : m_workerThread(workerThread)
{
    moveToThread(workerThread);
}

void TaskCarousel::addTask(FileHashCalculatorTask* task)
{
    task->moveToThread(m_workerThread);
    m_taskList.add(task);
    // Each addition starts one more chain of service calls; a chain ends when it finds no task.
    QMetaObject::invokeMethod(this, &TaskCarousel::onService, Qt::QueuedConnection);
}

void TaskCarousel::onService()
{
    FileHashCalculatorTask* task = m_taskList.next();
    if (task == nullptr) {
        return;
    }
    task->onService();
    if (task->isFinished()) {
        m_taskList.remove(task);
        task->deleteLater();
    }
    QMetaObject::invokeMethod(this, &TaskCarousel::onService, Qt::QueuedConnection);
}

} // namespace reduv_core_file_hash_calculator_impl
