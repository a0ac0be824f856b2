#pragma once

#include "JsonRequestHandlerTask.h"
#include "UploadEntry.h"

#include <QList>
#include <QString>

class Attachment;
class FileHashCalculator;

namespace http_request_processor_impl {

// Posts a plain text message into a room, then attaches the uploads to it.
class CreateTextMessageTask : public JsonRequestHandlerTask {
public:
    CreateTextMessageTask(
        qint64 roomId, const QString& text, const QList<UploadEntry>& uploads, JsonRequestHandler* handler);

    JsonResponse start() override;
    void onResponseCreated(client_server_protocol::Response* response) override;

private:
    const qint64 m_roomId;
    const QString m_text;
    const QList<UploadEntry> m_uploads;
};

// Attaches the uploads to a message one after another, in their order; the first failure ends
// the run and the files after it are not attempted.
class AddAttachmentsTask : public JsonRequestHandlerTask {
public:
    AddAttachmentsTask(
        qint64 roomId, qint64 textMessageId, const QList<UploadEntry>& uploads, JsonRequestHandler* handler);

    JsonResponse start() override;

private:
    JsonResponse startNextAttachment(const UploadEntry& upload);
    void onAttachmentTaskFinished(const JsonResponse& result);

    const qint64 m_roomId;
    const qint64 m_textMessageId;
    const QList<UploadEntry> m_uploads;
    qsizetype m_index = 0;
};

// Creates one attachment of a message and moves the upload's file into the attachment store,
// then has its checksum settled.
class AddAttachmentTask : public JsonRequestHandlerTask {
public:
    AddAttachmentTask(qint64 roomId, qint64 textMessageId, const UploadEntry& upload, JsonRequestHandler* handler);

    JsonResponse start() override;
    void onResponseCreated(client_server_protocol::Response* response) override;

private:
    JsonResponse storeAttachmentData(const Attachment& attachment);

    const qint64 m_roomId;
    const qint64 m_textMessageId;
    const UploadEntry m_upload;
};

// The server's SHA-1 of a stored attachment file, computed on the file-hash worker thread
// while the room's native clients see the progress; it makes the attachment ready for
// download, or marks a mismatch with the checksum the client declared.
class CalculateAttachmentHashTask : public JsonRequestHandlerTask {
public:
    CalculateAttachmentHashTask(qint64 attachmentId, const UploadEntry& upload, JsonRequestHandler* handler);

    JsonResponse start() override;

    void updateAttachmentState(const Attachment& attachment, const QByteArray& hash);

private:
    void onHashProgress(qint64 bytesProcessed, qint64 bytesTotal);
    void onHashFinished();

    const qint64 m_attachmentId;
    const UploadEntry m_upload;
    FileHashCalculator* m_calculator = nullptr;
};

} // namespace http_request_processor_impl
