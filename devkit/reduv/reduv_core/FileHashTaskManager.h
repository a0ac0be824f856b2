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
    // Made, with its thread, on the first call; ends at process exit.
    static TaskManager* instance();

    // Takes a task created on the calling thread.
    void addTask(FileHashCalculatorTask* task);

private:
    TaskManager();
    ~TaskManager() override;

    MonitoredThread* m_workerThread;
    TaskCarousel* m_taskCarousel;
};

}  // namespace reduv_core_file_hash_calculator_impl
