#include "AttachmentFileStorageImpl.h"

#include "Attachment.h"
#include "AttachmentChecksumCalculator.h"
#include "AttachmentEngine.h"
#include "AttachmentFile.h"
#include "AttachmentFilePool.h"
#include "AttachmentFilesEngineEventHandler.h"
#include "AttachmentState.h"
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

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// The file, its thumbnail, a whole file still waiting for its commit (it must not arrive after
// its attachment left), and the folders they leave empty: the two hash folders and the
// attachments directory itself. False when a file could not be removed.
bool removeAttachmentFiles(const QString& filePath)
{
    if (!removeIfExists(filePath) || !removeIfExists(filePath + thumbnailSuffix())
        || !removeIfExists(filePath + incomingSuffix())) {
        return false;
    }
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

bool isLowerHex(QByteArrayView text)
{
    return std::all_of(
        text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A folder name the store makes: two lower-case hexadecimal digits.
bool isHashFolderName(QByteArrayView name)
{
    return name.size() == 2 && isLowerHex(name);
}

enum class EntryType { Folder, File, Other };

struct FolderEntry {
    QByteArray name;
    EntryType type;
};

// The entries of an open folder, links and anything else not a plain file or folder as Other;
// the folder's descriptor is taken over and closed.
QList<FolderEntry> takeFolderEntries(int folderFd)
{
    QList<FolderEntry> entries;
    DIR* dir = ::fdopendir(folderFd);
    if (dir == nullptr) {
        ::close(folderFd);
        return entries;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status { };
            if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
            }
        }
        entries.append({ name,
            type == DT_DIR       ? EntryType::Folder
                : type == DT_REG ? EntryType::File
                                 : EntryType::Other });
    }
    ::closedir(dir);
    return entries;
}

// What a sweep leaves in place: how many, and the first few by name, so that the line naming
// them stays short however full an operator's folder is.
class LeftInPlace {
public:
    void add(const QString& path)
    {
        ++m_count;
        if (m_named.size() == kNamed && !(path < m_named.last())) {
            return;
        }
        m_named.insert(std::lower_bound(m_named.begin(), m_named.end(), path), path);
        if (m_named.size() > kNamed) {
            m_named.removeLast();
        }
    }

    qsizetype count() const { return m_count; }

    QString names() const
    {
        const QString named = m_named.join(QStringLiteral(", "));
        return m_count > m_named.size() ? named + QStringLiteral(" and %1 more").arg(m_count - m_named.size()) : named;
    }

private:
    static constexpr qsizetype kNamed = 20;
    qsizetype m_count = 0;
    QStringList m_named;
};

// A folder below an open one, opened only when it is a folder and not a link to one.
int openFolderAt(int parentFd, const QByteArray& name)
{
    return ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
    const bool wasVerifying = m_checksumCalculators.contains(attachmentId);
    abandonChecksumVerification(attachmentId);

    const QString filePath = attachmentFilePathName(attachmentId);
    CommitGate& gate = CommitGate::instance();
    if (!gate.isHolding()) {
        return removeAttachmentFiles(filePath);
    }
    // The attachment's record goes with the open transaction: its file may go only after that
    // commit, so that a crash in between leaves an orphan for the next start's sweep rather than
    // a stored attachment without its file. A failed commit keeps the record, and the file.
    const QPointer<AttachmentFileStorageImpl> self(this);
    gate.hold([filePath] { removeAttachmentFiles(filePath); },
        [self, attachmentId, wasVerifying] {
            if (wasVerifying && self != nullptr) {
                self->startChecksumVerification(attachmentId);
            }
        });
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
    // At once, not with the commit: the new attachment's upload may begin before that.
    m_attachmentFilePool->closeAttachmentFile(attachmentId);
    removeAttachmentFiles(filePath);
}

int AttachmentFileStorageImpl::removeFilesWithoutAttachment()
{
    const int rootFd
        = ::open(QFile::encodeName(m_attachmentsDirectory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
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
    // Only the layout the store makes is walked, and never through a link: whatever else an
    // operator put here is not the store's to remove.
    LeftInPlace foreign;
    int removed = 0;
    const QByteArray incomingName = incomingSuffix().toLatin1();
    const QByteArray thumbnailName = thumbnailSuffix().toLatin1();
    const QString rootPath = m_attachmentsDirectory + QLatin1Char('/');
    for (const FolderEntry& first : takeFolderEntries(::dup(rootFd))) {
        const int firstFd
            = first.type == EntryType::Folder && isHashFolderName(first.name) ? openFolderAt(rootFd, first.name) : -1;
        if (firstFd < 0) {
            foreign.add(rootPath + QFile::decodeName(first.name));
            continue;
        }
        const QString firstPath = rootPath + QFile::decodeName(first.name) + QLatin1Char('/');
        bool hasRemovedBelow = false;
        for (const FolderEntry& second : takeFolderEntries(::dup(firstFd))) {
            const int secondFd = second.type == EntryType::Folder && isHashFolderName(second.name)
                ? openFolderAt(firstFd, second.name)
                : -1;
            if (secondFd < 0) {
                foreign.add(firstPath + QFile::decodeName(second.name));
                continue;
            }
            const QString folderPath = firstPath + QFile::decodeName(second.name) + QLatin1Char('/');
            bool hasRemovedHere = false;
            for (const FolderEntry& file : takeFolderEntries(::dup(secondFd))) {
                // Made only for the few files that are logged: most of a large folder is kept.
                const auto path = [&] { return folderPath + QFile::decodeName(file.name); };
                const QByteArrayView digestHex = QByteArrayView(file.name).first(qMin(file.name.size(), 36));
                const QByteArrayView suffix = QByteArrayView(file.name).sliced(digestHex.size());
                const bool isIncoming = suffix == incomingName;
                if (file.type != EntryType::File || digestHex.size() != 36 || !isLowerHex(digestHex)
                    || !(suffix.isEmpty() || isIncoming || suffix == thumbnailName)) {
                    foreign.add(path());
                    continue;
                }
                const QByteArray digest = QByteArray::fromHex(first.name + second.name + digestHex.toByteArray());
                if (storedDigests.contains(digest)) {
                    if (isIncoming) {
                        // Its record was committed before the stop, the move into place was not:
                        // it is the attachment's file.
                        if (::renameat(secondFd, file.name.constData(), secondFd, digestHex.toByteArray().constData())
                            == 0) {
                            qInfo().noquote() << "Put an attachment file into place after a stop:"
                                              << folderPath + QFile::decodeName(digestHex.toByteArray());
                        } else {
                            qCritical().noquote() << "Cannot move the attachment file into place:" << path() << "-"
                                                  << QString::fromLocal8Bit(std::strerror(errno));
                        }
                    }
                    continue;
                }
                if (::unlinkat(secondFd, file.name.constData(), 0) == 0) {
                    qInfo().noquote() << "Removed a file without a stored attachment:" << path();
                    ++removed;
                    hasRemovedHere = true;
                } else {
                    qCritical().noquote() << "Cannot remove a file without a stored attachment:" << path();
                }
            }
            // The hash folders, as far as they are left empty; a folder still holding anything
            // refuses.
            if (hasRemovedHere && ::unlinkat(firstFd, second.name.constData(), AT_REMOVEDIR) == 0) {
                hasRemovedBelow = true;
            }
            ::close(secondFd);
        }
        if (hasRemovedBelow) {
            ::unlinkat(rootFd, first.name.constData(), AT_REMOVEDIR);
        }
        ::close(firstFd);
    }
    ::close(rootFd);
    if (removed > 0) {
        qInfo().noquote()
            << QStringLiteral("Start-up sweep: %1 attachment files without a stored attachment removed.").arg(removed);
    }
    if (foreign.count() > 0) {
        qWarning().noquote() << QStringLiteral(
            "Start-up sweep: %1 entries that are not attachment files left in place:")
                                    .arg(foreign.count())
                             << foreign.names();
    }
    return removed;
}

void AttachmentFileStorageImpl::resumeChecksumVerifications()
{
    AttachmentEngine* attachments = m_engine->attachmentEngine();
    for (const qint64 attachmentId :
        attachments->attachmentIdsByState(AttachmentState::ChecksumVerificationOnServerSideInProgress)) {
        // Only a whole file is checked: one of another length (a copy cut short, a file put in
        // its place) would pass as its own hash where its client declared none.
        const QFileInfo file(attachmentFilePathName(attachmentId));
        const qint64 recordedSize = attachments->attachmentByAttachmentId(attachmentId).fileSize();
        if (file.exists() && file.size() != recordedSize) {
            const AttachmentState failed = AttachmentState::ChecksumVerificationOnServerSideFailed;
            attachments->setAttachmentState(attachmentId, failed);
            qCritical().noquote() << failed.name() << ": the file of an upload a stop interrupted has" << file.size()
                                  << "bytes where its attachment has" << recordedSize << ":" << file.filePath();
            continue;
        }
        qInfo().noquote() << "Verifying again an upload a stop interrupted, attachmentId:" << attachmentId;
        startChecksumVerification(attachmentId, true);
    }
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

void AttachmentFileStorageImpl::startChecksumVerification(qint64 attachmentId, bool takesHashWhenUndeclared)
{
    abandonChecksumVerification(attachmentId);
    auto* calculator = new AttachmentChecksumCalculator(attachmentId, this, takesHashWhenUndeclared);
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
