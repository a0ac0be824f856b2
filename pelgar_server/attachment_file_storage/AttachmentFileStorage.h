#pragma once

#include "AppendAttachmentChunkError.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>

class Engine;
class QFile;

// The content of every attachment as one file under the attachments directory, addressed
// only by the attachment id. One store per server, a child of the server object made at
// start-up, so that it hears every deletion. Main thread only.
class AttachmentFileStorage : public QObject {
    Q_OBJECT

public:
    // The store among the direct children of the server object; null, with a critical line,
    // when the server made none.
    static AttachmentFileStorage* instance(QObject* server);

    // Pure computation: the attachments directory, two folders named from the SHA-1 of the id
    // and the rest of the digest as the file name.
    virtual QString attachmentFilePathName(qint64 attachmentId) const = 0;
    // Closes an open file of the attachment first, then removes the file, its thumbnail and the
    // folders they leave empty, once the open transaction (which deletes the attachment's record)
    // has committed; at once when none is open. True when they are gone or will go, also when they
    // never existed.
    virtual bool deleteAttachmentFile(qint64 attachmentId) = 0;
    // One chunk of an upload, at the end of what is stored so far; the last byte of the file
    // starts the checksum verification.
    virtual AppendAttachmentChunkError appendAttachmentChunk(
        qint64 attachmentId, qint64 offset, const QByteArray& data, qint64 fileSize)
        = 0;
    // The same, with the disk work off the main thread: the chunk is written after the chunks of
    // the attachment that came before it, and done runs on this thread with the result, in the
    // order the chunks came. Done is handed what the store makes of a written chunk (the
    // progress, and the verification after the last byte) to run before it answers; that may
    // throw a storage failure. This default does it all at once.
    using ChunkDone = std::function<void(AppendAttachmentChunkError error, const std::function<void()>& settle)>;
    virtual void appendAttachmentChunkLater(
        qint64 attachmentId, qint64 offset, const QByteArray& data, qint64 fileSize, const ChunkDone& done)
    {
        done(appendAttachmentChunk(attachmentId, offset, data, fileSize), [] {});
    }
    // At most size bytes from the offset, fewer at the end of the file; the length is cut to
    // what one protocol frame can carry. A negative offset or size is refused.
    virtual bool readAttachmentChunk(qint64 attachmentId, qint64 offset, int size, QByteArray* out) = 0;
    // The two whole-file writes: the file is made under a temporary name beside its place and
    // moved into place only once the turn's transaction has committed (at once when none is
    // open), so that a crash never leaves it under an id whose record was not stored; a failed
    // commit removes it. False when the temporary file could not be made.
    //
    // Replaces the whole file.
    virtual bool writeAttachmentFile(qint64 attachmentId, const QByteArray& data) = 0;
    // Copies a non-empty source; never overwrites an existing file.
    virtual bool importAttachmentFile(qint64 attachmentId, QSharedPointer<QFile> source) = 0;
    // For a new attachment: removes a file or thumbnail found at its place, which cannot be its own.
    virtual void discardLeftoverFiles(qint64 attachmentId) = 0;
    // At start-up, in one pass over the directory, never through a link: removes every file,
    // thumbnail and temporary file of the store's own naming whose attachment is not stored, each
    // logged; a temporary file whose attachment is stored was committed and is moved into place.
    // Anything else is left and named in one line. Returns how many files went.
    virtual int removeFilesWithoutAttachment() = 0;
    // At start-up, after the sweep: the verifications a stop interrupted run again.
    virtual void resumeChecksumVerifications() = 0;
    virtual bool writeAttachmentThumbnail(qint64 attachmentId, const QByteArray& data) = 0;
    // False, with out untouched, when there is no thumbnail.
    virtual bool readAttachmentThumbnail(qint64 attachmentId, QByteArray* out) = 0;

signals:
    // Bytes of an upload stored, or of its verification hashed, so far; for the connections of
    // the room's members. Throttled while chunks arrive; the last byte is always reported.
    void attachmentUploadProgress(qint64 roomId, qint64 attachmentId, qint64 numberOfBytesDone);

protected:
    explicit AttachmentFileStorage(QObject* parent);
};

// The store of a server: the engine gives the attachment records and announces deletions;
// the directory is absolute (the database file's folder followed by "/attachments").
AttachmentFileStorage* createAttachmentFileStorage(
    Engine* engine, const QString& attachmentsDirectory, QObject* server);
