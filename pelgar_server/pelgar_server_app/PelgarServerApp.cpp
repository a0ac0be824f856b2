#include "PelgarServerApp.h"

#include "ApplicationLogger.h"
#include "AttachmentFileStorage.h"
#include "CaCertificateLoader.h"
#include "ChatHistoryClearing.h"
#include "CommandLineArgs.h"
#include "CommandLineArgsHandler.h"
#include "DataLayerException.h"
#include "EventLoopFreezeLogger.h"
#include "HttpMultipartFormData.h"
#include "HttpRequestProcessor.h"
#include "InitialDataFiller.h"
#include "LoggerSettings.h"
#include "NetworkMessageProcessor.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "PelgarServerControlExecutor.h"
#include "PelgarServerIdleDetector.h"
#include "QuitSignalNotifier.h"
#include "RoomEngine.h"
#include "ServerPropertyEngine.h"
#include "TcpConnection.h"
#include "TcpListener.h"
#include "UdpDatagramProcessor.h"
#include "UserEngine.h"
#include "V8ToV9DatabaseConvertor.h"
#include "Version.h"
#include "engine_impl/EngineImpl.h"
#include "handlers/messages/RoomSlices.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLockFile>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kPelgarServerMaxLogFileSize = 104857600;
constexpr qint32 kPelgarServerMaxLogFileCount = 50;

void logStartupDataLayerFailure(const DataLayerException& exception)
{
    qCritical() << exception.toString();
    PelgarServerApp::exitLater(1);
}

// What the start wrote is on disk before it goes on: a full disk ends the start where it is
// met, not at a later turn that leaves the caches holding what the database does not. Throws
// DataLayerException when the COMMIT fails; false when SQLite had rolled the writes back.
bool commitStartupWrites(StorageImpl* storage)
{
    if (storage->statementCache()->transactionAutomator()->commit()) {
        return true;
    }
    qCritical() << "The writes of the start-up were rolled back.";
    return false;
}

// Creates the folder with its missing parents; the system's reason when that fails, else empty.
QString folderCreationFailure(const QString& folder)
{
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    return error ? QString::fromLocal8Bit(error.message()) : QString();
}

// QLockFile keeps the system's reason to itself; a byte written beside the lock meets the same
// one (a full disk, a read-only file system). Empty when that write succeeds after all.
QString writeFailureIn(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.write-check-"))
        + QByteArray::number(QCoreApplication::applicationPid());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    const char byte = 0;
    const int error = ::write(fd, &byte, 1) < 0 ? errno : 0;
    ::close(fd);
    ::unlink(path.constData());
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

// A start-up failure to write there, with the system's reason when there is one.
void logCannotWrite(const char* text, const QString& path, const QString& reason)
{
    QDebug line = qCritical();
    line << text << path;
    if (!reason.isEmpty()) {
        line.noquote() << "-" << reason;
    }
}

// The intercom relay takes the same port number over UDP; a port of 0 is chosen only when
// listening starts.
bool canHaveListenAddress(const HostPort& listen)
{
    return TcpListener::canListenOn(listen)
        && (listen.port() == 0
            || UdpDatagramProcessor::canBindUdpPort(TcpListener::hostAddressOf(listen), listen.port()));
}

} // namespace

PelgarServerApp::PelgarServerApp(int& argc, char** argv)
    : QCoreApplication(argc, argv)
{
    QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    // SIGTERM and SIGINT are this platform's requests to close; a second instance is kept
    // out by the database lock alone.
    new pelgar_server_app_impl::QuitSignalNotifier(this);
    new EventLoopFreezeLogger(this);
    setOrganizationName(QStringLiteral("Pelgar"));
    setApplicationName(QStringLiteral("Pelgar Server"));
    const QString version = Version(2, 6, 1, 25092914).toString();
    setApplicationVersion(version);

    const CommandLineArgs args(*this);
    ApplicationLogger::instance()->setSettings(LoggerSettings(true, !args.m_logDir.isEmpty(), args.m_logLevel,
        kPelgarServerMaxLogFileSize, kPelgarServerMaxLogFileCount, false, QString(), args.m_logDir));
    qInfo() << "Starting Pelgar Server...";
    qInfo().noquote().nospace() << "Version: " << version;

    // Before anything is written: a port that is taken or a host that is no address must not
    // leave a new storage folder, database or certificate behind. A host name is an error of the
    // command line; an address that cannot be bound is the listener's.
    if (!TcpListener::isAddressLiteral(args.m_listen)) {
        exitLater(1);
        return;
    }
    if (!canHaveListenAddress(args.m_listen)) {
        exitLater(TcpListener::kCannotListenExitCode);
        return;
    }
    if (!ensureStorageDir(args.m_storageDir)) {
        return;
    }
    const QString storageDir = QFileInfo(args.m_storageDir).absoluteFilePath();
    if (const QString failure = folderCreationFailure(storageDir); !failure.isEmpty()) {
        logCannotWrite("Cannot create directory:", storageDir, failure);
        exitLater(1);
        return;
    }

    // Taken before anything opens (or would convert) the database, so that two servers
    // started together never both work on it.
    const QString databasePath = databaseFilePathName(storageDir);
    m_databaseLockFile = new QLockFile(databasePath + QStringLiteral(".lock"));
    // Only a lock whose owner no longer runs is stale, whatever its age; one left by a
    // crashed server goes here.
    m_databaseLockFile->setStaleLockTime(0);
    m_databaseLockFile->removeStaleLockFile();
    if (!m_databaseLockFile->tryLock(0)) {
        switch (m_databaseLockFile->error()) {
        case QLockFile::PermissionError:
            // A read-only folder or file system: no other process is to blame.
            logCannotWrite("The storage folder cannot be written:", storageDir, writeFailureIn(storageDir));
            break;
        case QLockFile::UnknownError:
            // A full disk, most likely: the lock file was made but not written.
            logCannotWrite("Cannot create the database lock file:", databasePath + QStringLiteral(".lock"),
                writeFailureIn(storageDir));
            break;
        case QLockFile::NoError:
        case QLockFile::LockFailedError:
            qCritical() << "Database is locked by another process.";
            break;
        }
        exitLater(1);
        return;
    }
    // Under the lock, so that two servers started together never convert at once.
    if (!V8ToV9DatabaseConvertor().tryToConvertIfNotExists(storageDir)) {
        exitLater(1);
        return;
    }
    if (QFileInfo::exists(databasePath)) {
        qInfo() << "Using existing database: " << databasePath;
    }

    StorageImpl* storage = nullptr;
    try {
        storage = new StorageImpl(databasePath, this);
        // Each takes what it is given at once, and a constructor that throws deletes it with
        // itself: the cache its storage, the engine its cache. Nothing is left to delete here.
        m_engine = new engine_impl::EngineImpl(createStorageCache(storage, this), this);
    } catch (const DataLayerException& exception) {
        logStartupDataLayerFailure(exception);
        return;
    }

    try {
        CommandLineArgsHandler(args).execute(m_engine);
        // Made now rather than at the first handshake, so that a handshake never needs a write
        // and is answered also while the disk is full.
        m_engine->serverPropertyEngine()->serverId();

        const QString attachmentsDir = QFileInfo(databasePath).absolutePath() + QStringLiteral("/attachments");
        CaCertificateLoader::loadExtraCaCertificates();
        const PelgarServerConfig config(args.m_listen, args.m_isCloudMode, attachmentsDir, args.m_webApiSessionTimeout,
            args.m_mobileSessionTimeout);
        m_server = new PelgarServer(config, m_engine, this);
        // Before any client can ask for a file: what a crash left behind goes first.
        if (AttachmentFileStorage* store = AttachmentFileStorage::instance(m_server)) {
            store->removeFilesWithoutAttachment();
            store->resumeChecksumVerifications();
        }
        // What a stop cut short is finished, now that the store hears the deletions.
        m_engine->userEngine()->resumeDeletions();
        resumeChatHistoryClearings();
        removeLeftoverSpoolFiles(QFileInfo(databasePath).absolutePath());
        if (useStorageSpool(QFileInfo(databasePath).absolutePath())) {
            m_spoolStorageDir = QFileInfo(databasePath).absolutePath();
        }
        if (!commitStartupWrites(storage)) {
            exitLater(1);
            return;
        }

        auto* processor = new NetworkMessageProcessor(m_server, m_server);
        HttpRequestProcessor* webApi = HttpRequestProcessor::create(m_server, processor, args.m_webRootDir, m_server);
        connect(m_server, &PelgarServer::httpRequest, webApi, &HttpRequestProcessor::processSocket);

        // Checked at the start, but another process may have taken the port since.
        if (!m_server->restartTcpUdpListeners()) {
            exitLater(TcpListener::kCannotListenExitCode);
            return;
        }
    } catch (const DataLayerException& exception) {
        logStartupDataLayerFailure(exception);
        return;
    }

    if (args.m_isCloudMode) {
        if (args.m_idleTimeoutInSec != 0) {
            new PelgarServerIdleDetector(args.m_idleTimeoutInSec, m_server->tcpConnectionPool(), this);
        }
        if (!args.m_controlServer.isNull()) {
            PelgarServerControlExecutor::create(m_engine, args.m_controlServer, m_server->listenHostPort(), this)
                ->start();
        }
    }

    try {
        initial_data_filler::fillIfNoUsers(args.m_testDataFillerConfig, args.m_isCloudMode, m_server);
        if (!commitStartupWrites(storage)) {
            exitLater(1);
        }
    } catch (const DataLayerException& exception) {
        logStartupDataLayerFailure(exception);
    }
}

PelgarServerApp::~PelgarServerApp()
{
    // The server first (listeners and connections), then the engine, whose cache writes its
    // snapshot before the database closes, and the lock last.
    delete m_server;
    m_server = nullptr;
    // No upload goes on now, and the lock still says the folder is this server's: what a stop cut
    // short is no crash's for the next start to find.
    if (!m_spoolStorageDir.isEmpty()) {
        removeCutShortSpoolFiles(m_spoolStorageDir);
    }
    delete m_engine;
    m_engine = nullptr;
    delete m_databaseLockFile;
    m_databaseLockFile = nullptr;
}

bool PelgarServerApp::notify(QObject* receiver, QEvent* event)
{
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const DataLayerException& exception) {
        qCritical() << exception.toString();
        return false;
    }
}

void PelgarServerApp::resumeChatHistoryClearings()
{
    // In slices, as when they were asked for: a long one holds neither the start nor the clients.
    RoomEngine* rooms = m_engine->roomEngine();
    for (const qint64 pendingClearingId : rooms->pendingChatHistoryClearingIds()) {
        const ChatHistoryClearing clearing = rooms->pendingChatHistoryClearing(pendingClearingId);
        if (clearing.roomId != 0) {
            qInfo().noquote() << "Resuming a chat history clearing:" << pendingClearingId;
            network_message_processor_impl::clearChatHistoryInSlices(m_server, clearing);
        }
    }
}

namespace {

// Upload bodies spooled under the storage folder belong to this server alone (the database lock
// says so). Each path, and whether it went.
QList<std::pair<QString, bool>> removeSpoolFiles(const QString& storageDir)
{
    const QDir spoolDir(storageDir + QStringLiteral("/tmp"));
    QList<std::pair<QString, bool>> removals;
    for (const QString& name :
        spoolDir.entryList({ QStringLiteral("pelgar-http-part-*") }, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = spoolDir.filePath(name);
        removals.append({ path, QFile::remove(path) });
    }
    return removals;
}

} // namespace

void PelgarServerApp::removeLeftoverSpoolFiles(const QString& storageDir)
{
    // Any found before the server listens were left by a crash.
    for (const auto& [path, isRemoved] : removeSpoolFiles(storageDir)) {
        if (isRemoved) {
            qInfo().noquote() << "Removed an upload spool file left by a crash:" << path;
        } else {
            qCritical().noquote() << "Cannot remove an upload spool file left by a crash:" << path;
        }
    }
}

void PelgarServerApp::removeCutShortSpoolFiles(const QString& storageDir)
{
    for (const auto& [path, isRemoved] : removeSpoolFiles(storageDir)) {
        if (isRemoved) {
            qInfo().noquote() << "Removed the spool file of an upload the stop cut short:" << path;
        } else {
            qCritical().noquote() << "Cannot remove the spool file of an upload the stop cut short:" << path;
        }
    }
}

bool PelgarServerApp::useStorageSpool(const QString& storageDir)
{
    // Spooled beside the attachments, a stored upload is linked into place rather than copied,
    // and what a crash leaves is removed at the next start.
    const QString spoolDir = storageDir + QStringLiteral("/tmp");
    if (!QDir().mkpath(spoolDir)) {
        qWarning().noquote() << "Cannot create the upload spool folder" << spoolDir << "- uploads are spooled to"
                             << HttpMultipartFormData::spoolDirectory();
        return false;
    }
    HttpMultipartFormData::setSpoolDirectory(spoolDir);
    return true;
}

bool PelgarServerApp::ensureStorageDir(const QString& storageDir)
{
    const QString parentDir = QFileInfo(storageDir).absolutePath();
    if (const QString failure = folderCreationFailure(parentDir); !failure.isEmpty()) {
        logCannotWrite("Cannot create storage folder:", parentDir, failure);
        exitLater(1);
        return false;
    }
    return true;
}

void PelgarServerApp::exitLater(int exitCode)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); });
}

QString PelgarServerApp::databaseFilePathName(const QString& storageDir)
{
    const QString storagePath = QFileInfo(storageDir).absoluteFilePath();
    return QFileInfo(
        storagePath + QStringLiteral("/pelgar_server_database_v") + QString::number(9) + QStringLiteral(".db"))
        .absoluteFilePath();
}
