#pragma once

#include "LogLevel.h"

#include <QString>
#include <QtGlobal>

// The logger's configuration; the default value is null.
class LoggerSettings {
public:
    LoggerSettings() = default;
    // Clamps the file size to 1 MiB .. 1 GiB and the file count to 1 .. 1024.
    LoggerSettings(bool consoleOutput, bool fileOutput, LogLevel level, qint64 maxFileSize, qint32 maxFileCount,
        bool methodFilterEnabled, const QString& methodFilterPatterns, const QString& logsDir);

    bool isNull() const { return m_isNull; }
    bool consoleOutput() const { return m_consoleOutput; }
    bool fileOutput() const { return m_fileOutput; }
    LogLevel level() const { return m_level; }
    qint64 maxFileSize() const { return m_maxFileSize; }
    qint32 maxFileCount() const { return m_maxFileCount; }
    bool methodFilterEnabled() const { return m_methodFilterEnabled; }
    // Wildcard patterns, one per line; empty lines and lines starting with "#" are skipped.
    QString methodFilterPatterns() const { return m_methodFilterPatterns; }
    // Empty: the default directory.
    QString logsDir() const { return m_logsDir; }

    // Compares everything but the null flag.
    bool operator==(const LoggerSettings& other) const;
    bool operator!=(const LoggerSettings& other) const { return !(*this == other); }

private:
    bool m_isNull = true;
    bool m_consoleOutput = false;
    bool m_fileOutput = false;
    LogLevel m_level = LogLevel::Critical;
    qint64 m_maxFileSize = 0;
    qint32 m_maxFileCount = 0;
    bool m_methodFilterEnabled = false;
    QString m_methodFilterPatterns;
    QString m_logsDir;
};
