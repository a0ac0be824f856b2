#pragma once

#include "ApplicationLogger.h"

#include <QList>
#include <QMessageLogger>
#include <QMetaObject>
#include <QString>

namespace logger_test {

inline ApplicationLogger* logger()
{
    return ApplicationLogger::instance();
}

// Console off, so the test output stays readable.
LoggerSettings settingsWith(LogLevel level, bool fileOutput = false, const QString& logsDir = {},
    bool methodFilterEnabled = false, const QString& patterns = {}, qint32 maxFileCount = 10);

// Applies the settings and makes sure the next record that goes to a file opens a new
// one in their directory.
void applyWithNewLogFile(const LoggerSettings& settings);

// A logger for a message from the given function signature, like the message macros.
QMessageLogger from(const char* function, int line = 1, const char* category = "default");

// Every event the logger emits while it lives.
class EventRecorder {
public:
    EventRecorder();
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    QList<LogEvent> events;
    QStringList messages() const;

private:
    QMetaObject::Connection m_connection;
};

QByteArray readFile(const QString& path);

} // namespace logger_test
