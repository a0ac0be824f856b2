#pragma once

#include "AttachmentFileStorage.h"

#include <QHash>

class QThreadPool;

namespace attachment_file_storage_impl {

class AttachmentChecksumCalculator;
class AttachmentFilePool;
class AttachmentUploadProgressEventSender;

class AttachmentFileStorageImpl : public AttachmentFileStorage {
    Q_OBJECT

public:
    AttachmentFileStorageImpl(Engine* engine, const QString& attachmentsDirectory, QObject* server);

    // The object name by which instance() finds the store.
    static const QString& storeObjectName();

    QString attachmentFilePathName(qint64 attachmentId) const override;
    bool deleteAttachmentFile(qint64 attachmentId) override;
    AppendAttachmentChunkError appendAttachmentChunk(
        qint64 attachmentId, qint64 offset, const QByteArray& data, qint64 fileSize) override;
    void appendAttachmentChunkLater(
        qint64 attachmentId, qint64 offset, const QByteArray& data, qint64 fileSize, const ChunkDone& done) override;
    bool readAttachmentChunk(qint64 attachmentId, qint64 offset, int size, QByteArray* out) override;
    bool writeAttachmentFile(qint64 attachmentId, const QByteArray& data) override;
    bool importAttachmentFile(qint64 attachmentId, QSharedPointer<QFile> source) override;
    void discardLeftoverFiles(qint64 attachmentId) override;
    int removeFilesWithoutAttachment() override;
    void resumeChecksumVerifications() override;
    bool writeAttachmentThumbnail(qint64 attachmentId, const QByteArray& data) override;
    bool readAttachmentThumbnail(qint64 attachmentId, QByteArray* out) override;

    Engine* engine() const { return m_engine; }
    const QString& attachmentsDirectory() const { return m_attachmentsDirectory; }
    AttachmentFilePool* attachmentFilePool() const { return m_attachmentFilePool; }
    AttachmentUploadProgressEventSender* progressEventSender() const { return m_progressEventSender; }
    // Where chunks are written, off the main thread.
    QThreadPool* chunkWriters() const { return m_chunkWriters; }

    // Hashes the stored file and sets the attachment's verified, mismatch or failed state; a
    // verification of the same attachment still running is abandoned.
    // With takesHashWhenUndeclared, see AttachmentChecksumCalculator.
    void startChecksumVerification(qint64 attachmentId, bool takesHashWhenUndeclared = false);
    // The calculator of an attachment while its verification runs, else null.
    AttachmentChecksumCalculator* checksumCalculator(qint64 attachmentId) const;
    // Called by a calculator once its result is handled: it is released.
    void onChecksumVerificationFinished(AttachmentChecksumCalculator* calculator);

    // The largest chunk a read gives: the response carrying it must fit one protocol frame
    // (8 MiB), with room for its other fields and for compression overhead.
    static constexpr int kMaxReadChunkLength = 8 * 1024 * 1024 - 64 * 1024;
    static constexpr int kChunkWriterThreads = 4;

private:
    void abandonChecksumVerification(qint64 attachmentId);
    // Moves the temporary file to the attachment's place once the turn's transaction has
    // committed; removes it when the commit fails.
    void placeWhenCommitted(qint64 attachmentId, const QString& temporaryPath, bool mayReplace);
    void place(qint64 attachmentId, const QString& temporaryPath, bool mayReplace);

    Engine* const m_engine;
    const QString m_attachmentsDirectory;
    AttachmentFilePool* m_attachmentFilePool;
    AttachmentUploadProgressEventSender* m_progressEventSender;
    QThreadPool* m_chunkWriters;
    // Children of the store, so none outlives the server.
    QHash<qint64, AttachmentChecksumCalculator*> m_checksumCalculators;
};

} // namespace attachment_file_storage_impl
