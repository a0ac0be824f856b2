#include "AttachmentFileStorageImpl.h"

#include "AttachmentChecksumCalculator.h"
#include "AttachmentEngine.h"
#include "AttachmentFile.h"
#include "AttachmentFilePool.h"
#include "AttachmentFilesEngineEventHandler.h"
#include "AttachmentUploadProgressEventSender.h"
#include "CommitGate.h"
#include "Engine.h"
#include "FileUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace attachment_file_storage_impl {

namespace {

const QString& thumbnailSuffix()
{
    static const QString suffix = QStringLiteral("_thumb.png");
    return suffix;
}

// A whole file on its way into place; any such name found at start-up is a crash's leftover.
const QString& incomingSuffix()
{
    static const QString suffix = QStringLiteral(".incoming");
    return suffix;
}

QByteArray attachmentIdDigest(qint64 attachmentId)
{
    char bytes[sizeof(qint64)];
    qToLittleEndian(attachmentId, bytes);
    return QCryptographicHash::hash(QByteArrayView(bytes, sizeof(bytes)), QCryptographicHash::Sha1);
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
    const QString h = QString::fromLatin1(attachmentIdDigest(attachmentId).toHex());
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
    // A file still waiting for its commit goes too: it must not arrive after its attachment left.
    if (!removeIfExists(filePath) || !removeIfExists(filePath + thumbnailSuffix())
        || !removeIfExists(filePath + incomingSuffix())) {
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
    const QString temporaryPath = filePath + incomingSuffix();
    if (!FileUtil::writeAll(temporaryPath, data)) {
        return false;
    }
    placeWhenCommitted(attachmentId, temporaryPath, true);
    return true;
}

bool AttachmentFileStorageImpl::importAttachmentFile(qint64 attachmentId, QSharedPointer<QFile> source)
{
    if (!source || source->size() == 0) {
        return false;
    }
    const QString filePath = attachmentFilePathName(attachmentId);
    if (!makeAttachmentFolder(QFileInfo(filePath).absolutePath()) || QFileInfo::exists(filePath)) {
        return false;
    }
    const QString temporaryPath = filePath + incomingSuffix();
    if (!removeIfExists(temporaryPath)) {
        return false;
    }
    // On the same file system the source is linked rather than copied: an upload spooled there
    // is not written again, and copying hundreds of megabytes would hold up the thread.
    const bool isMade
        = ::link(QFile::encodeName(source->fileName()).constData(), QFile::encodeName(temporaryPath).constData()) == 0
        || source->copy(temporaryPath);
    if (!isMade) {
        removeIfExists(temporaryPath);
        return false;
    }
    placeWhenCommitted(attachmentId, temporaryPath, false);
    return true;
}

void AttachmentFileStorageImpl::placeWhenCommitted(qint64 attachmentId, const QString& temporaryPath, bool mayReplace)
{
    const QPointer<AttachmentFileStorageImpl> self(this);
    CommitGate::instance().hold(
        [self, attachmentId, temporaryPath, mayReplace] {
            if (self != nullptr) {
                self->place(attachmentId, temporaryPath, mayReplace);
            } else {
                QFile::remove(temporaryPath);
            }
        },
        [temporaryPath] { QFile::remove(temporaryPath); });
}

void AttachmentFileStorageImpl::place(qint64 attachmentId, const QString& temporaryPath, bool mayReplace)
{
    if (!QFileInfo::exists(temporaryPath)) {
        // The attachment was deleted meanwhile, and the file with it.
        return;
    }
    const QString filePath = attachmentFilePathName(attachmentId);
    // The new content replaces the file by a rename: a pooled handle would keep the old one.
    m_attachmentFilePool->closeAttachmentFile(attachmentId);
    if (!mayReplace && QFileInfo::exists(filePath)) {
        qCritical().noquote() << "Attachment file already in place, the new one dropped:" << filePath;
        QFile::remove(temporaryPath);
        return;
    }
    if (::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(filePath).constData()) != 0) {
        qCritical().noquote() << "Cannot move the attachment file into place:" << filePath << "-"
                              << QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporaryPath);
    }
}

void AttachmentFileStorageImpl::discardLeftoverFiles(qint64 attachmentId)
{
    const QString filePath = attachmentFilePathName(attachmentId);
    if (!QFileInfo::exists(filePath) && !QFileInfo::exists(filePath + thumbnailSuffix())) {
        return;
    }
    qWarning().noquote() << "Files found at the place of the new attachment" << attachmentId << "removed:" << filePath;
    deleteAttachmentFile(attachmentId);
}

int AttachmentFileStorageImpl::removeFilesWithoutAttachment()
{
    if (!QFileInfo(m_attachmentsDirectory).isDir()) {
        return 0;
    }
    // One digest per stored attachment, against which each file's name is checked: a set of
    // 20-byte keys, built in one pass over the ids.
    const QList<qint64> attachmentIds = m_engine->attachmentEngine()->attachmentIds();
    QSet<QByteArray> storedDigests;
    storedDigests.reserve(attachmentIds.size());
    for (const qint64 attachmentId : attachmentIds) {
        storedDigests.insert(attachmentIdDigest(attachmentId));
    }
    int removed = 0;
    QSet<QString> touchedFolders;
    const QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    const QDir root(m_attachmentsDirectory);
    for (const QString& first : root.entryList(filters)) {
        const QDir firstDir(root.filePath(first));
        for (const QString& second : firstDir.entryList(filters)) {
            const QDir folder(firstDir.filePath(second));
            for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                QString digestHex = name;
                if (digestHex.endsWith(thumbnailSuffix())) {
                    digestHex.chop(thumbnailSuffix().size());
                }
                const QByteArray digest = QByteArray::fromHex((first + second + digestHex).toLatin1());
                const bool isOwn = first.size() == 2 && second.size() == 2 && digestHex.size() == 36
                    && digest.size() == 20 && digest.toHex() == (first + second + digestHex).toLatin1()
                    && storedDigests.contains(digest);
                if (isOwn) {
                    continue;
                }
                const QString path = folder.filePath(name);
                if (QFile::remove(path)) {
                    qInfo().noquote() << "Removed a file without a stored attachment:" << path;
                    ++removed;
                    touchedFolders.insert(folder.path());
                } else {
                    qCritical().noquote() << "Cannot remove a file without a stored attachment:" << path;
                }
            }
        }
    }
    for (const QString& folderPath : std::as_const(touchedFolders)) {
        // The two hash folders, as far as they are left empty.
        QString folder = folderPath;
        for (int level = 0; level < 2 && QDir(folder).isEmpty(filters | QDir::Files); ++level) {
            if (!QDir().rmdir(folder)) {
                break;
            }
            folder = QFileInfo(folder).absolutePath();
        }
    }
    if (removed > 0) {
        qInfo().noquote()
            << QStringLiteral("Start-up sweep: %1 attachment files without a stored attachment removed.").arg(removed);
    }
    return removed;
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
