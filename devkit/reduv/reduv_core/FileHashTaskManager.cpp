#include "FileHashTaskManager.h"

#include "FileHashTaskCarousel.h"
#include "MonitoredThread.h"

namespace reduv_core_file_hash_calculator_impl {

TaskManager* TaskManager::instance()
{
    static TaskManager manager;
    return &manager;
}

TaskManager::TaskManager()
    : m_workerThread(new MonitoredThread())
{
    m_workerThread->setObjectName(QStringLiteral("reduv_core_file_hash_calculator_impl::TaskManager::m_workerThread"));
    m_workerThread->start(QThread::InheritPriority);
    m_taskCarousel = new TaskCarousel(m_workerThread);
}

TaskManager::~TaskManager()
{
    m_workerThread->quit();
    m_workerThread->wait();
    delete m_taskCarousel;
    delete m_workerThread;
}

void TaskManager::addTask(FileHashCalculatorTask* task)
{
    m_taskCarousel->addTask(task);
}

}  // namespace reduv_core_file_hash_calculator_impl
