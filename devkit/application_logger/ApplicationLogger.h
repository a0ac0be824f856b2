#pragma once

#include "LogEvent.h"
#include "LoggerSettings.h"

#include <QList>
#include <QObject>

class QDir;
class QFileInfo;

// The process-wide logger: every Qt message of every thread passes its message handler,
// which records it to the console, log files and the recent text, and emits it.
class ApplicationLogger : public QObject {
    Q_OBJECT

public:
    // Created on first use, which also installs the message handler.
    static ApplicationLogger* instance();

    virtual LoggerSettings settings() = 0;
    virtual void setSettings(const LoggerSettings& settings) = 0;
    // The bare file name a crash report written now would get.
    virtual QString newCrashReportFileName() = 0;
    // Deletes every ".log" file of the crash-report directory.
    virtual void deleteCrashReports() = 0;
    // The first maxLength bytes of the recent records; a negative length gives all.
    virtual QString recentLogText(qint32 maxLength) = 0;
    // Oldest first.
    virtual QList<QFileInfo> logFileNames() = 0;
    // Oldest first.
    virtual QList<QFileInfo> crashReportFileNames() = 0;
    virtual QDir logsDir() = 0;
    virtual QDir crashReportsDir() = 0;

signals:
    void logEvent(const LogEvent& event);

protected:
    ApplicationLogger() = default;
};
