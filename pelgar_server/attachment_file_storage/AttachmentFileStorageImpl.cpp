#include "AttachmentFileStorageImpl.h"

#include "AttachmentChecksumCalculator.h"
#include "AttachmentFile.h"
#include "AttachmentFilePool.h"
#include "AttachmentFilesEngineEventHandler.h"
#include "AttachmentUploadProgressEventSender.h"
#include "FileUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtEndian>

#include <cerrno>

#include <unistd.h>

namespace attachment_file_storage_impl {

namespace {

const QString& thumbnailSuffix()
{
    static const QString suffix = QStringLiteral("_thumb.png");
    return suffix;
}

// The folder exists afterwards; a relative path is refused.
bool makeAttachmentFolder(const QString& folder)
{
    if (QDir::isRelativePath(folder)) {
        return false;
    }
    QDir dir(folder);
    if (!dir.exists()) {
        dir.mkpath(QStringLiteral("."));
    }
    return dir.exists();
}

QString folderOfAttachmentPath(const QString& filePath)
{
    return filePath.left(filePath.lastIndexOf(QLatin1Char('/')));
}

// False only when an existing file could not be removed.
bool removeIfExists(const QString& filePath)
{
    return !QFileInfo::exists(filePath) || QFile::remove(QFileInfo(filePath).absoluteFilePath());
}

} // namespace

AttachmentFileStorageImpl::AttachmentFileStorageImpl(
    Engine* engine, const QString& attachmentsDirectory, QObject* server)
    : AttachmentFileStorage(server)
    , m_engine(engine)
    , m_attachmentsDirectory(attachmentsDirectory)
    , m_attachmentFilePool(new AttachmentFilePool(this))
    , m_progressEventSender(new AttachmentUploadProgressEventSender(this))
    , m_chunkWriters(new QThreadPool(this))
{
    // A few at a time: they wait on the disk, not on a core.
    m_chunkWriters->setMaxThreadCount(kChunkWriterThreads);
    m_chunkWriters->setObjectName(QStringLiteral("Attachment chunk writers"));
    new EngineEventHandler(this);
    setObjectName(storeObjectName());
}

const QString& AttachmentFileStorageImpl::storeObjectName()
{
    static const QString name = QStringLiteral("attachment_file_storage_impl::AttachmentFileStorageImpl");
    return name;
}

QString AttachmentFileStorageImpl::attachmentFilePathName(qint64 attachmentId) const
{
    char bytes[sizeof(qint64)];
    qToLittleEndian(attachmentId, bytes);
    const QString h = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes, sizeof(bytes)), QCryptographicHash::Sha1).toHex());
    return m_attachmentsDirectory + QLatin1Char('/') + h.mid(0, 2) + QLatin1Char('/') + h.mid(2, 2) + QLatin1Char('/')
        + h.mid(4);
}

bool AttachmentFileStorageImpl::deleteAttachmentFile(qint64 attachmentId)
{
    // On Linux a removed file stays writable through an open handle: an upload going on
    // would fill a file nobody can reach.
    m_attachmentFilePool->closeAttachmentFile(attachmentId);
    abandonChecksumVerification(attachmentId);

    const QString filePath = attachmentFilePathName(attachmentId);
    if (!removeIfExists(filePath) || !removeIfExists(filePath + thumbnailSuffix())) {
        return false;
    }
    // The two hash folders and the attachments directory itself, as far as they are empty.
    QString folder = QFileInfo(filePath).absolutePath();
    for (int level = 0; level < 3; ++level) {
        QDir dir(folder);
        if (!dir.exists() || !dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            || !QDir().rmdir(folder)) {
            break;
        }
        folder = QFileInfo(folder).absolutePath();
    }
    return true;
}

AppendAttachmentChunkError AttachmentFileStorageImpl::appendAttachmentChunk(
    qint64 attachmentId, qint64 offset, const QByteArray& data, qint64 fileSize)
{
    if (!makeAttachmentFolder(QFileInfo(attachmentFilePathName(attachmentId)).absolutePath())) {
        return AppendAttachmentChunkError::FileWriteError;
    }
    return m_attachmentFilePool->attachmentFile(attachmentId)->appendChunk(offset, data, fileSize);
}

void AttachmentFileStorageImpl::appendAttachmentChunkLater(
    qint64 attachmentId, qint64 offset, const QByteArray& data, qint64 fileSize, const ChunkDone& done)
{
    if (!makeAttachmentFolder(QFileInfo(attachmentFilePathName(attachmentId)).absolutePath())) {
        done(AppendAttachmentChunkError::FileWriteError, [] {});
        return;
    }
    m_attachmentFilePool->attachmentFile(attachmentId)->appendChunkLater(offset, data, fileSize, done);
}

bool AttachmentFileStorageImpl::readAttachmentChunk(qint64 attachmentId, qint64 offset, int size, QByteArray* out)
{
    if (offset < 0 || size < 0) {
        return false;
    }
    return m_attachmentFilePool->attachmentFile(attachmentId)->readChunk(offset, qMin(size, kMaxReadChunkLength), out);
}

bool AttachmentFileStorageImpl::writeAttachmentFile(qint64 attachmentId, const QByteArray& data)
{
    const QString filePath = attachmentFilePathName(attachmentId);
    if (!makeAttachmentFolder(folderOfAttachmentPath(filePath))) {
        return false;
    }
    // The new content replaces the file by a rename: a pooled handle would keep the old one.
    m_attachmentFilePool->closeAttachmentFile(attachmentId);
    return FileUtil::writeAll(filePath, data);
}

bool AttachmentFileStorageImpl::importAttachmentFile(qint64 attachmentId, QSharedPointer<QFile> source)
{
    if (!source || source->size() == 0) {
        return false;
    }
    const QString filePath = attachmentFilePathName(attachmentId);
    if (!makeAttachmentFolder(QFileInfo(filePath).absolutePath())) {
        return false;
    }
    // On the same file system the source is linked rather than copied: an upload spooled there
    // is not written again, and copying hundreds of megabytes would hold up the thread. Like the
    // copy, the link never replaces an existing file.
    if (::link(QFile::encodeName(source->fileName()).constData(), QFile::encodeName(filePath).constData()) == 0) {
        return true;
    }
    return errno != EEXIST && source->copy(filePath);
}

bool AttachmentFileStorageImpl::writeAttachmentThumbnail(qint64 attachmentId, const QByteArray& data)
{
    const QString filePath = attachmentFilePathName(attachmentId) + thumbnailSuffix();
    return makeAttachmentFolder(folderOfAttachmentPath(filePath)) && FileUtil::writeAll(filePath, data);
}

bool AttachmentFileStorageImpl::readAttachmentThumbnail(qint64 attachmentId, QByteArray* out)
{
    const QString filePath = attachmentFilePathName(attachmentId) + thumbnailSuffix();
    return QFileInfo(filePath).isFile() && FileUtil::readAll(filePath, out);
}

void AttachmentFileStorageImpl::startChecksumVerification(qint64 attachmentId)
{
    abandonChecksumVerification(attachmentId);
    auto* calculator = new AttachmentChecksumCalculator(attachmentId, this);
    m_checksumCalculators.insert(attachmentId, calculator);
    calculator->start();
}

AttachmentChecksumCalculator* AttachmentFileStorageImpl::checksumCalculator(qint64 attachmentId) const
{
    return m_checksumCalculators.value(attachmentId);
}

void AttachmentFileStorageImpl::onChecksumVerificationFinished(AttachmentChecksumCalculator* calculator)
{
    if (m_checksumCalculators.value(calculator->attachmentId()) == calculator) {
        m_checksumCalculators.remove(calculator->attachmentId());
    }
    // Its own signal handler is still on the stack.
    calculator->deleteLater();
}

void AttachmentFileStorageImpl::abandonChecksumVerification(qint64 attachmentId)
{
    // Destroying the hash calculator interrupts it; nothing more is reported.
    delete m_checksumCalculators.take(attachmentId);
}

} // namespace attachment_file_storage_impl
