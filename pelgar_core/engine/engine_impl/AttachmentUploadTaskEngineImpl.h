/*
 * Declares the sub-engine that keeps upload tasks in the storage by attachment id and reports
 * changes to them through its engineEvent signal, which EngineImpl relays.
 */
#pragma once

#include "AttachmentUploadTaskEngine.h"

class EngineEvent;
class Storage;

namespace engine_impl {

class EngineImpl;

class AttachmentUploadTaskEngineImpl : public AttachmentUploadTaskEngine {
    Q_OBJECT

public:
    AttachmentUploadTaskEngineImpl(Storage* storage, EngineImpl* engine);

    void createAttachmentUploadTask(const AttachmentUploadTask& task) override;
    void updateAttachmentUploadTask(const AttachmentUploadTask& task) override;
    void deleteAttachmentUploadTask(qint64 attachmentId) override;
    void deleteTasksByAttachmentIds(const FlatSet<qint64>& attachmentIds) override;
    AttachmentUploadTask attachmentUploadTaskByAttachmentId(qint64 attachmentId) override;
    QList<AttachmentUploadTask> allAttachmentUploadTasks() override;

signals:
    // Emitted after the storage write, so a receiver that reads the storage already sees the
    // change.
    void engineEvent(const EngineEvent& event);

private:
    Storage* m_storage;
    EngineImpl* m_engine;
};

} // namespace engine_impl
