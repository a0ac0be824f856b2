#include "ApplicationLoggerImpl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace application_logger_impl {

namespace {

// Process-wide: they outlive the logger object, which is created later and so destroyed
// earlier.
QRecursiveMutex g_loggerMutex;
// The settings' level, read without the lock: a line below it is dropped before it is made
// into a record, which every thread that logs would otherwise pay for lines nobody keeps.
std::atomic<qint32> g_loggedLevel { LogLevel::Debug };
QFile g_currentLogFile;
const QString g_logFileSuffix = QStringLiteral(".log");

constexpr qint64 kMaxRecentSize = 1048576;
// Bounds the search for a free log-file or crash-report name within one second.
constexpr int kMaxFreeNameAttempts = 100;

// A descriptor held for the crash report alone: a process that ends because it ran out of
// descriptors must still be able to write one. Given up just before the report is opened.
std::atomic<int> g_crashReportSpareDescriptor { -1 };

void holdCrashReportSpareDescriptor()
{
    int expected = -1;
    const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0 && !g_crashReportSpareDescriptor.compare_exchange_strong(expected, descriptor)) {
        ::close(descriptor);
    }
}

// Frees the spare descriptor while it lives.
struct SpareDescriptorLent {
    SpareDescriptorLent()
    {
        const int descriptor = g_crashReportSpareDescriptor.exchange(-1);
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    ~SpareDescriptorLent() { holdCrashReportSpareDescriptor(); }
    SpareDescriptorLent(const SpareDescriptorLent&) = delete;
    SpareDescriptorLent& operator=(const SpareDescriptorLent&) = delete;
};

// The per-user application-data folder + sub; empty when there is none.
QString appDataSubdir(const QString& sub)
{
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (appData.isEmpty()) {
        return QString();
    }
    return QDir::toNativeSeparators(appData + QLatin1Char('/') + sub);
}

QDir logFileDir(const QDir& dir)
{
    QDir result(dir);
    result.setNameFilters({ QLatin1Char('*') + g_logFileSuffix });
    result.setFilter(QDir::Files);
    return result;
}

QList<QFileInfo> oldestFirst(const QDir& dir)
{
    QDir sorted(logFileDir(dir));
    sorted.setSorting(QDir::Time | QDir::Reversed);
    return sorted.entryInfoList();
}

// The name of a second's attempt-th file: the name itself, then name-2, name-3, ...
QString numberedName(const QString& name, int attempt)
{
    if (attempt == 1) {
        return name;
    }
    QString numbered = name;
    numbered.insert(numbered.size() - g_logFileSuffix.size(), QLatin1Char('-') + QString::number(attempt));
    return numbered;
}

// Gives the complete report at temporaryPath its report name: the name, or the first free one
// of name-2, name-3, ... when a report of the same second exists. Never replaces a file.
// Returns the new path, or an empty string (and removes the temporary file) on failure.
QString publishCrashReport(const QString& temporaryPath, const QString& dirPath, const QString& name)
{
    const QByteArray from = QFile::encodeName(temporaryPath);
    for (int attempt = 1; attempt <= kMaxFreeNameAttempts; ++attempt) {
        const QString path = QDir::toNativeSeparators(dirPath + numberedName(name, attempt));
        const QByteArray to = QFile::encodeName(path);
        // A hard link appears whole and fails when the name is taken.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return path;
        }
        if (errno == EEXIST) {
            continue;
        }
        // A file system without hard links: a rename, checked first for a report of that name.
        if (!QFileInfo::exists(path) && ::rename(from.constData(), to.constData()) == 0) {
            return path;
        }
        break;
    }
    ::unlink(from.constData());
    return QString();
}

void restoreDefaultMessageHandler()
{
    qInstallMessageHandler(nullptr);
}

} // namespace

ApplicationLoggerImpl::ApplicationLoggerImpl()
{
    qRegisterMetaType<LogEvent>("LogEvent");
    // Taken silently: its messages would go to Qt's own output, before the handler is in
    // place, and an owner that writes no log files must not find a log folder made for it.
    m_settings = LoggerSettings(true, false, LogLevel::Debug, 1048576, 10, false, QString(), QString());
    g_loggedLevel.store(m_settings.level().intValue(), std::memory_order_relaxed);
    rebuildMethodFilters();
    qInstallMessageHandler(&ApplicationLoggerImpl::messageHandler);
    qAddPostRoutine(&restoreDefaultMessageHandler);
    holdCrashReportSpareDescriptor();
}

ApplicationLoggerImpl::~ApplicationLoggerImpl()
{
    // Without an application object the post routine never runs; a message logged after
    // this object is gone must not reach it.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    if (current != &ApplicationLoggerImpl::messageHandler) {
        qInstallMessageHandler(current);
    }
}

LoggerSettings ApplicationLoggerImpl::settings()
{
    QMutexLocker locker(&g_loggerMutex);
    return m_settings;
}

void ApplicationLoggerImpl::setSettings(const LoggerSettings& settings)
{
    bool fileOutput = false;
    QString logsPath;
    {
        QMutexLocker locker(&g_loggerMutex);
        if (settings == m_settings) {
            return;
        }
        m_settings = settings;
        g_loggedLevel.store(m_settings.level().intValue(), std::memory_order_relaxed);
        rebuildMethodFilters();
        fileOutput = m_settings.fileOutput();
        if (fileOutput) {
            logsPath = resolveLogsDir(m_settings).absolutePath();
        }
    }
    // Logged outside the lock, as every record is emitted outside it.
    QMessageLogger().info() << "Logs write to a log files are: " << (fileOutput ? "ENABLED" : "DISABLED");
    if (fileOutput) {
        QMessageLogger().info() << "Current Logs directory: " << logsPath;
    }
    QMessageLogger().info() << "Current Crash Reports directory: " << resolveCrashReportsDir().absolutePath();
}

QString ApplicationLoggerImpl::newCrashReportFileName()
{
    return makeCrashReportFileName();
}

void ApplicationLoggerImpl::deleteCrashReports()
{
    const QDir dir = logFileDir(resolveCrashReportsDir());
    for (const QFileInfo& file : dir.entryInfoList()) {
        QFile::remove(file.absoluteFilePath());
    }
}

QString ApplicationLoggerImpl::recentLogText(qint32 maxLength)
{
    QMutexLocker locker(&g_loggerMutex);
    QByteArray text = m_recentRecords.join();
    if (maxLength >= 0 && maxLength < text.size()) {
        text.truncate(maxLength);
    }
    return QString::fromUtf8(text);
}

QList<QFileInfo> ApplicationLoggerImpl::logFileNames()
{
    QMutexLocker locker(&g_loggerMutex);
    return logFilesSorted(m_settings);
}

QList<QFileInfo> ApplicationLoggerImpl::crashReportFileNames()
{
    QMutexLocker locker(&g_loggerMutex);
    return listCrashReportFiles();
}

QDir ApplicationLoggerImpl::logsDir()
{
    QMutexLocker locker(&g_loggerMutex);
    return resolveLogsDir(m_settings);
}

QDir ApplicationLoggerImpl::crashReportsDir()
{
    return resolveCrashReportsDir();
}

void ApplicationLoggerImpl::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // First and outside the lock: a crash report must be written even while another
    // thread holds the logger, and whatever the filters say.
    if (type == QtCriticalMsg && context.category != nullptr && std::strcmp(context.category, "crash") == 0) {
        writeCrashReport(message);
    }
    if (LogEvent::levelOf(type).intValue() > g_loggedLevel.load(std::memory_order_relaxed)) {
        return;
    }
    const LogEvent event = LogEvent::fromQtMessage(type, context, message);
    // Made before the lock, which every thread that logs waits for.
    const QByteArray record = event.toLogLineUtf8() + "\r\n";
    auto* logger = static_cast<ApplicationLoggerImpl*>(instance());
    QMutexLocker locker(&g_loggerMutex);
    const LoggerSettings& settings = logger->m_settings;
    if (event.level().intValue() > settings.level().intValue()) {
        return;
    }
    if (settings.methodFilterEnabled() && !logger->matchesMethodFilter(event.shortMethodName())) {
        return;
    }
    if (settings.consoleOutput()) {
        writeToConsole(event.level(), record);
    }
    if (settings.fileOutput()) {
        writeToLogFile(settings, record);
    }
    logger->appendRecent(record);
    // Emitted outside the lock: a directly connected receiver that waits for a thread which
    // logs must not deadlock.
    locker.unlock();
    emit logger->logEvent(event);
}

void ApplicationLoggerImpl::writeToConsole(LogLevel level, const QByteArray& record)
{
    // Written by length: a NUL inside a message must not cut the record.
    const bool isError = level.intValue() >= LogLevel::Fatal && level.intValue() <= LogLevel::Warning;
    std::FILE* stream = isError ? stderr : stdout;
    std::fwrite(record.constData(), 1, size_t(record.size()), stream);
    if (!isError) {
        std::fflush(stdout);
    }
}

void ApplicationLoggerImpl::writeToLogFile(const LoggerSettings& settings, const QByteArray& record)
{
    if (g_currentLogFile.isOpen() && g_currentLogFile.size() > settings.maxFileSize()) {
        g_currentLogFile.close();
    }
    if (!g_currentLogFile.isOpen()) {
        const QDir dir = resolveLogsDir(settings);
        const QString name
            = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")) + g_logFileSuffix;
        // Another start, or a file filled, within the same second took the name: the next free
        // one of name-2, name-3, ... keeps this file's records apart instead of losing them.
        for (int attempt = 1; attempt <= kMaxFreeNameAttempts && !g_currentLogFile.isOpen(); ++attempt) {
            g_currentLogFile.setFileName(
                QDir::toNativeSeparators(dir.absolutePath() + QLatin1Char('/') + numberedName(name, attempt)));
            // Appending: after an operator's copy-and-truncate rotation the next record lands at
            // the file's new end, not at the old offset behind a hole of NULs.
            if (!g_currentLogFile.open(
                    QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered | QIODevice::NewOnly)
                && !g_currentLogFile.exists()) {
                return;
            }
        }
        if (!g_currentLogFile.isOpen()) {
            return;
        }
        const QFileInfo current(g_currentLogFile.fileName());
        QList<QFileInfo> files = logFilesSorted(settings);
        while (files.size() > settings.maxFileCount()) {
            // Files of one instant come in no fixed order: the new one is never the one given up.
            const qsizetype oldest = files.first() == current && files.size() > 1 ? 1 : 0;
            QFile::remove(files.at(oldest).absoluteFilePath());
            files.removeAt(oldest);
        }
    }
    if (g_currentLogFile.write(record) == 0) {
        g_currentLogFile.close();
    }
}

QDir ApplicationLoggerImpl::resolveLogsDir(const LoggerSettings& settings)
{
    const QString configured = QDir::toNativeSeparators(settings.logsDir());
    if (!configured.isEmpty() && QDir().mkpath(configured)) {
        return QDir(configured);
    }
    const QString fallback = appDataSubdir(QStringLiteral("logs"));
    if (!fallback.isEmpty() && QDir().mkpath(fallback)) {
        return QDir(fallback);
    }
    return QDir::current();
}

QList<QFileInfo> ApplicationLoggerImpl::logFilesSorted(const LoggerSettings& settings)
{
    return oldestFirst(resolveLogsDir(settings));
}

QDir ApplicationLoggerImpl::resolveCrashReportsDir()
{
    const QString path = appDataSubdir(QStringLiteral("crash_reports"));
    if (!path.isEmpty() && QDir().mkpath(path)) {
        return QDir(path);
    }
    return QDir::current();
}

QString ApplicationLoggerImpl::makeCrashReportFileName()
{
    return QStringLiteral("crash-") + QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy-hh-mm-ss"))
        + g_logFileSuffix;
}

void ApplicationLoggerImpl::writeCrashReport(const QString& text)
{
    const QString dirPath = resolveCrashReportsDir().absolutePath() + QLatin1Char('/');
    // Written under a hidden temporary name and given its report name only when complete, so
    // a report cut short by the end of the process is never listed.
    static QAtomicInt temporaryCounter;
    // Declared before the file, so that the spare is taken again once the file is closed: another
    // report may follow when the process goes on.
    const SpareDescriptorLent spare;
    QFile file;
    for (int attempt = 0; attempt < kMaxFreeNameAttempts && !file.isOpen(); ++attempt) {
        file.setFileName(QDir::toNativeSeparators(dirPath
            + QStringLiteral(".crash-%1-%2.part")
                  .arg(QCoreApplication::applicationPid())
                  .arg(temporaryCounter.fetchAndAddRelaxed(1))));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::NewOnly) && !file.exists()) {
            return;
        }
    }
    if (!file.isOpen()) {
        return;
    }
    const QByteArray parts[] = {
        "Please, send this crash report to application manufacturer.\r\n\r\n",
        (QStringLiteral("Timestamp: ") + QDateTime::currentDateTime().toString(Qt::TextDate) + QStringLiteral("\r\n"))
            .toUtf8(),
        (QStringLiteral("Application: ") + QCoreApplication::applicationName() + QStringLiteral("\r\n")).toUtf8(),
        (QStringLiteral("Version: ") + QCoreApplication::applicationVersion() + QStringLiteral("\r\n")).toUtf8(),
        (QStringLiteral("Platform: ") + QSysInfo::prettyProductName() + QStringLiteral("\r\n\r\n")).toUtf8(),
        text.toUtf8(),
    };
    bool complete = true;
    for (const QByteArray& part : parts) {
        complete = complete && file.write(part) == part.size();
    }
    complete = file.flush() && complete;
    file.close();
    if (!complete) {
        // A full disk: a cut-off report is worse than none.
        file.remove();
        return;
    }
    const QString path = publishCrashReport(file.fileName(), dirPath, makeCrashReportFileName());
    if (path.isEmpty()) {
        return;
    }
    // Reports are written from inside the message handler, where Qt would send a new
    // message straight to stderr; this one takes the handler's way itself.
    QString message;
    QDebug(&message) << "Wrote new Crash Report by path: " << path;
    if (message.endsWith(QLatin1Char(' '))) {
        message.chop(1);
    }
    messageHandler(QtDebugMsg, QMessageLogContext(nullptr, 0, nullptr, "default"), message);
}

QList<QFileInfo> ApplicationLoggerImpl::listCrashReportFiles()
{
    return oldestFirst(resolveCrashReportsDir());
}

void ApplicationLoggerImpl::rebuildMethodFilters()
{
    m_methodFilters.clear();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString& pattern : m_settings.methodFilterPatterns().split(lineBreak)) {
        if (pattern.isEmpty() || pattern.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // Anchored at the start only: a pattern need not reach the end of the name.
        m_methodFilters.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(
            pattern, QRegularExpression::UnanchoredWildcardConversion)));
    }
}

bool ApplicationLoggerImpl::matchesMethodFilter(const QString& shortMethodName) const
{
    for (const QRegularExpression& filter : m_methodFilters) {
        if (filter
                .match(
                    shortMethodName, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                .hasMatch()) {
            return true;
        }
    }
    return false;
}

void ApplicationLoggerImpl::appendRecent(const QByteArray& record)
{
    m_recentRecords.append(record);
    m_recentSize += record.size();
    while (!m_recentRecords.isEmpty() && m_recentSize > kMaxRecentSize) {
        m_recentSize -= m_recentRecords.first().size();
        m_recentRecords.removeFirst();
    }
}

} // namespace application_logger_impl
