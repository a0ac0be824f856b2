/*
 * Builds the logger's settings and compares them. Size and count are forced into range on
 * construction, so code reading them from a non-null object needs no range check of its own.
 */
#include "LoggerSettings.h"

#include <algorithm>

namespace {
constexpr qint64 kMinFileSize = 1048576;
constexpr qint64 kMaxFileSize = 1073741824;
constexpr qint32 kMinFileCount = 1;
constexpr qint32 kMaxFileCount = 1024;
} // namespace

LoggerSettings::LoggerSettings(bool consoleOutput, bool fileOutput, LogLevel level, qint64 maxFileSize,
    qint32 maxFileCount, bool methodFilterEnabled, const QString& methodFilterPatterns, const QString& logsDir)
    : m_isNull(false)
    , m_consoleOutput(consoleOutput)
    , m_fileOutput(fileOutput)
    , m_level(level)
    , m_maxFileSize(std::clamp(maxFileSize, kMinFileSize, kMaxFileSize))
    , m_maxFileCount(std::clamp(maxFileCount, kMinFileCount, kMaxFileCount))
    , m_methodFilterEnabled(methodFilterEnabled)
    , m_methodFilterPatterns(methodFilterPatterns)
    , m_logsDir(logsDir)
{
}

// Works on the clamped values: sizes 0 and 1048576 passed to the constructor compare equal. A
// default object has size 0, which the constructor cannot produce, so null and constructed
// settings differ even without the flag.
bool LoggerSettings::operator==(const LoggerSettings& other) const
{
    return m_consoleOutput == other.m_consoleOutput && m_fileOutput == other.m_fileOutput && m_level == other.m_level
        && m_maxFileSize == other.m_maxFileSize && m_maxFileCount == other.m_maxFileCount
        && m_methodFilterEnabled == other.m_methodFilterEnabled
        && m_methodFilterPatterns == other.m_methodFilterPatterns && m_logsDir == other.m_logsDir;
}
