#pragma once

#include <QObject>

class EngineEvent;

namespace attachment_file_storage_impl {

class AttachmentFileStorageImpl;

// Removes the stored files of attachments that go with a deleted user, room, chat history
// or attachment.
class EngineEventHandler : public QObject {
public:
    explicit EngineEventHandler(AttachmentFileStorageImpl* store);

    void handle(const EngineEvent& event);

private:
    AttachmentFileStorageImpl* const m_store;
};

} // namespace attachment_file_storage_impl
