#pragma once

#include <QString>
#include <QtGlobal>

// A message's severity; a lower number is more severe.
class LogLevel {
public:
    enum Value : qint32 {
        Fatal = 0,
        Critical = 1,
        Warning = 2,
        Info = 3,
        Debug = 4,
    };

    LogLevel() = default;
    LogLevel(qint32 value)
        : m_value(value)
    {
    }

    qint32 intValue() const { return m_value; }
    // "Fatal" .. "Debug"; an undefined number logs a critical line and gives its decimal text.
    QString name() const;

    bool operator==(const LogLevel& other) const { return m_value == other.m_value; }

private:
    qint32 m_value = Fatal;
};
