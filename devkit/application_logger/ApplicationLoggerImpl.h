/*
 * Declares the logger behind the ApplicationLogger interface as one object with state plus a set
 * of static functions. The static ones have no object to read, so those for log files are handed a
 * LoggerSettings and work on that argument, not on m_settings. The object itself keeps the
 * settings, a list of filter expressions and a list of byte records with a 64-bit size beside it.
 */
#pragma once

#include "ApplicationLogger.h"

#include <QByteArrayList>
#include <QList>
#include <QRegularExpression>

class QMessageLogContext;

namespace application_logger_impl {

class ApplicationLoggerImpl : public ApplicationLogger {
    Q_OBJECT

public:
    ApplicationLoggerImpl();
    ~ApplicationLoggerImpl() override;

    LoggerSettings settings() override;
    void setSettings(const LoggerSettings& settings) override;
    QString newCrashReportFileName() override;
    void deleteCrashReports() override;
    QString recentLogText(qint32 maxLength) override;
    QList<QFileInfo> logFileNames() override;
    QList<QFileInfo> crashReportFileNames() override;
    QDir logsDir() override;
    QDir crashReportsDir() override;

    // Static because qInstallMessageHandler takes a plain function pointer; the signature must
    // stay that of QtMessageHandler.
    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    static void writeToConsole(LogLevel level, const QByteArray& record);
    static void writeToLogFile(const LoggerSettings& settings, const QByteArray& record);
    static QDir resolveLogsDir(const LoggerSettings& settings);
    static QList<QFileInfo> logFilesSorted(const LoggerSettings& settings);

    static QDir resolveCrashReportsDir();
    static QString makeCrashReportFileName();
    static void writeCrashReport(const QString& text);
    static QList<QFileInfo> listCrashReportFiles();

private:
    void rebuildMethodFilters();
    bool matchesMethodFilter(const QString& shortMethodName) const;
    void appendRecent(const QByteArray& record);

    LoggerSettings m_settings;
    QList<QRegularExpression> m_methodFilters;
    QByteArrayList m_recentRecords;
    qint64 m_recentSize = 0;
};

} // namespace application_logger_impl
