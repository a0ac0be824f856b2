/*
 * Creates the worker thread and its carousel on first use and ends them from whichever comes
 * first, Qt's post routine or the static guard. The first one takes the pointer under the mutex;
 * the other finds null and deletes nothing.
 */
#include "FileHashTaskManager.h"

#include "FileHashTaskCarousel.h"
#include "MonitoredThread.h"

#include <QCoreApplication>
#include <QMutex>

#include <utility>

namespace reduv_core_file_hash_calculator_impl {

namespace {

QMutex g_fileHashTaskManagerMutex;
TaskManager* g_fileHashTaskManager = nullptr;

} // namespace

TaskManager* TaskManager::instance()
{
    // For a process whose application object never ends, or that has none.
    static const struct ExitGuard {
        ~ExitGuard() { TaskManager::shutDown(); }
    } exitGuard;

    const QMutexLocker locker(&g_fileHashTaskManagerMutex);
    if (g_fileHashTaskManager == nullptr) {
        g_fileHashTaskManager = new TaskManager();
        qAddPostRoutine(&TaskManager::shutDown);
    }
    return g_fileHashTaskManager;
}

void TaskManager::shutDown()
{
    TaskManager* manager = nullptr;
    {
        const QMutexLocker locker(&g_fileHashTaskManagerMutex);
        manager = std::exchange(g_fileHashTaskManager, nullptr);
    }
    // Outside the mutex, because the destructor waits for the worker, and a call of instance on
    // that thread would otherwise deadlock.
    delete manager;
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
    // Only after wait, so no step can still be running. The thread object goes last, since the
    // task list asks it whether it has finished.
    delete m_taskCarousel;
    delete m_workerThread;
}

void TaskManager::addTask(FileHashCalculatorTask* task)
{
    m_taskCarousel->addTask(task);
}

} // namespace reduv_core_file_hash_calculator_impl
