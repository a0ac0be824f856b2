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

#include <cstdio>
#include <cstring>

namespace application_logger_impl {

namespace {

// Process-wide: they outlive the logger object, which is created later and so destroyed
// earlier.
QRecursiveMutex g_loggerMutex;
QFile g_currentLogFile;
const QString g_logFileSuffix = QStringLiteral(".log");

constexpr qint64 kMaxRecentSize = 1048576;
// Bounds the search for a free crash-report name within one second.
constexpr int kMaxCrashReportNameAttempts = 100;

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
    result.setNameFilters({QLatin1Char('*') + g_logFileSuffix});
    result.setFilter(QDir::Files);
    return result;
}

QList<QFileInfo> oldestFirst(const QDir& dir)
{
    QDir sorted(logFileDir(dir));
    sorted.setSorting(QDir::Time | QDir::Reversed);
    return sorted.entryInfoList();
}

void restoreDefaultMessageHandler()
{
    qInstallMessageHandler(nullptr);
}

}  // namespace

ApplicationLoggerImpl::ApplicationLoggerImpl()
{
    qRegisterMetaType<LogEvent>("LogEvent");
    setSettings(LoggerSettings(true, true, LogLevel::Debug, 1048576, 10, false, QString(), QString()));
    qInstallMessageHandler(&ApplicationLoggerImpl::messageHandler);
    qAddPostRoutine(&restoreDefaultMessageHandler);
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
    QMutexLocker locker(&g_loggerMutex);
    if (settings == m_settings) {
        return;
    }
    m_settings = settings;
    rebuildMethodFilters();
    QMessageLogger().info() << "Logs write to a log files are: "
                            << (m_settings.fileOutput() ? "ENABLED" : "DISABLED");
    if (m_settings.fileOutput()) {
        QMessageLogger().info() << "Current Logs directory: " << resolveLogsDir(m_settings).absolutePath();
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
    const LogEvent event = LogEvent::fromQtMessage(type, context, message);
    auto* logger = static_cast<ApplicationLoggerImpl*>(instance());
    QMutexLocker locker(&g_loggerMutex);
    const LoggerSettings& settings = logger->m_settings;
    if (event.level().intValue() > settings.level().intValue()) {
        return;
    }
    if (settings.methodFilterEnabled() && !logger->matchesMethodFilter(event.shortMethodName())) {
        return;
    }
    const QByteArray record = event.toLogLineUtf8() + "\r\n";
    if (settings.consoleOutput()) {
        writeToConsole(event.level(), record);
    }
    if (settings.fileOutput()) {
        writeToLogFile(settings, record);
    }
    logger->appendRecent(record);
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
        const QString name =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")) + g_logFileSuffix;
        g_currentLogFile.setFileName(QDir::toNativeSeparators(dir.absolutePath() + QLatin1Char('/') + name));
        if (!g_currentLogFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::NewOnly)) {
            return;
        }
        QList<QFileInfo> files = logFilesSorted(settings);
        while (files.size() > settings.maxFileCount()) {
            QFile::remove(files.first().absoluteFilePath());
            files.removeFirst();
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
    const QString name = makeCrashReportFileName();
    QFile file;
    // A second report within the same second gets "-2", "-3", ... before the suffix
    // instead of overwriting the first.
    for (int attempt = 1; attempt <= kMaxCrashReportNameAttempts; ++attempt) {
        QString candidate = name;
        if (attempt > 1) {
            candidate.insert(candidate.size() - g_logFileSuffix.size(), QLatin1Char('-') + QString::number(attempt));
        }
        file.setFileName(QDir::toNativeSeparators(dirPath + candidate));
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::NewOnly)) {
            break;
        }
        if (!file.exists()) {
            return;
        }
    }
    if (!file.isOpen()) {
        return;
    }
    file.write("Please, send this crash report to application manufacturer.\r\n\r\n");
    file.write((QStringLiteral("Timestamp: ") + QDateTime::currentDateTime().toString(Qt::TextDate)
                + QStringLiteral("\r\n"))
                   .toUtf8());
    file.write((QStringLiteral("Application: ") + QCoreApplication::applicationName() + QStringLiteral("\r\n"))
                   .toUtf8());
    file.write((QStringLiteral("Version: ") + QCoreApplication::applicationVersion() + QStringLiteral("\r\n"))
                   .toUtf8());
    file.write((QStringLiteral("Platform: ") + QSysInfo::prettyProductName() + QStringLiteral("\r\n\r\n")).toUtf8());
    file.write(text.toUtf8());
    file.flush();
    file.close();
    // Reports are written from inside the message handler, where Qt would send a new
    // message straight to stderr; this one takes the handler's way itself.
    QString message;
    QDebug(&message) << "Wrote new Crash Report by path: " << file.fileName();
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
        m_methodFilters.append(QRegExp(pattern, Qt::CaseSensitive, QRegExp::Wildcard));
    }
}

bool ApplicationLoggerImpl::matchesMethodFilter(const QString& shortMethodName) const
{
    // A pattern must match from the first character, not to the last.
    for (const QRegExp& filter : m_methodFilters) {
        if (filter.indexIn(shortMethodName, 0) == 0) {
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

}  // namespace application_logger_impl
