#pragma once

#include "AttachmentDownloadTaskEngine.h"

class EngineEvent;
class QTimer;
class Storage;

namespace engine_impl {

class EngineImpl;

class AttachmentDownloadTaskEngineImpl : public AttachmentDownloadTaskEngine {
    Q_OBJECT

public:
    static constexpr int kSweepIntervalMs = 3600000;

    // Starts the hourly sweep; the first one runs an hour from now.
    AttachmentDownloadTaskEngineImpl(Storage* storage, EngineImpl* engine);

    void createAttachmentDownloadTask(const AttachmentDownloadTask& task) override;
    void updateAttachmentDownloadTask(const AttachmentDownloadTask& task) override;
    void deleteAttachmentDownloadTask(qint64 attachmentId) override;
    void deleteTasksByAttachmentIds(const FlatSet<qint64>& attachmentIds) override;
    AttachmentDownloadTask attachmentDownloadTaskByAttachmentId(qint64 attachmentId) override;
    QList<AttachmentDownloadTask> allAttachmentDownloadTasks() override;
    // Deletes every completed task whose file is gone, whose attachment is gone, or whose
    // file size differs from its attachment's. Files and attachments stay untouched.
    void removeStaleCompletedDownloadTasks() override;

signals:
    void engineEvent(const EngineEvent& event);

private:
    bool isStale(const AttachmentDownloadTask& task);

    Storage* m_storage;
    EngineImpl* m_engine;
    QTimer* m_sweepTimer;
};

} // namespace engine_impl
