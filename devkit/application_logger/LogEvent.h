#pragma once

#include "LogLevel.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// One logged message, as recorded and as carried by ApplicationLogger::logEvent.
class LogEvent {
public:
    LogEvent() = default;
    LogEvent(LogLevel level, const QString& category, const QString& file, const QString& function, qint32 line,
        const QString& message, qint64 timeMs);

    static LogLevel levelOf(QtMsgType type);
    // The event of one Qt message, stamped now; Qt's escapes in the text are turned back.
    static LogEvent fromQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

    bool isNull() const { return m_isNull; }
    LogLevel level() const { return m_level; }
    QString category() const { return m_category; }
    QString file() const { return m_file; }
    QString function() const { return m_function; }
    qint32 line() const { return m_line; }
    QString message() const { return m_message; }
    qint64 timeMs() const { return m_timeMs; }

    // "Class::method" of the function signature; computed once.
    QString shortMethodName() const;
    // "hh:mm:ss:zzz LEVEL Class::method:line - message", without line end.
    QString toLogLine() const;
    // The same as UTF-8; computed once.
    QByteArray toLogLineUtf8() const;

private:
    bool m_isNull = true;
    LogLevel m_level;
    QString m_category;
    QString m_file;
    QString m_function;
    qint32 m_line = 0;
    QString m_message;
    qint64 m_timeMs = 0;

    mutable bool m_hasShortMethodName = false;
    mutable QString m_shortMethodName;
    mutable bool m_hasLogLine = false;
    mutable QByteArray m_logLine;
};

Q_DECLARE_METATYPE(LogEvent)
