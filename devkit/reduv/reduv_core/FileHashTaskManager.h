#pragma once

#include <QObject>

class MonitoredThread;

namespace reduv_core_file_hash_calculator_impl {

class FileHashCalculatorTask;
class TaskCarousel;

// The process-wide owner of the file-hash worker thread and its carousel.
class TaskManager : public QObject {
    Q_OBJECT

public:
    // Made, with its thread, on the first call; ends with the application object, or at
    // process exit when there is none.
    static TaskManager* instance();

    // Takes a task created on the calling thread.
    void addTask(FileHashCalculatorTask* task);

private:
    TaskManager();
    ~TaskManager() override;

    // Ends the worker thread while the application object still exists: a post routine
    // of the application, and again, doing nothing by then, at process exit.
    static void shutDown();

    MonitoredThread* m_workerThread;
    TaskCarousel* m_taskCarousel;
};

} // namespace reduv_core_file_hash_calculator_impl
