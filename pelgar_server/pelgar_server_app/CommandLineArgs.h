#pragma once

#include "HostPort.h"
#include "LogLevel.h"

#include <QCommandLineOption>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QCoreApplication;

// The process-level choices of the command line as one plain record; the constructors do all
// the work, and after a successful one the fields are read directly.
class CommandLineArgs {
public:
    // The values of an empty command line: null addresses, empty texts, false, 0, level Info.
    CommandLineArgs() = default;
    // Reads the arguments of the running application. Does not return after a command-line
    // error (exit code 1) nor after a help or version request (exit code 0).
    explicit CommandLineArgs(const QCoreApplication& application);
    // The same over an explicit argument list, the program path first.
    explicit CommandLineArgs(const QStringList& arguments);

    // One example block of the help: the title line, then the program started with the options.
    static QString makeExample(const QString& programPath, const QString& title,
        const QList<QPair<QCommandLineOption, QString>>& optionValues);
    // "'--" + the option's first name + "'", as messages and descriptions name an option.
    static QString quotedOptionName(const QCommandLineOption& option);

    bool m_isCloudMode = false;
    HostPort m_listen;
    QString m_storageDir;
    bool m_createAdmin = false;
    bool m_changePassword = false;
    QString m_userName;
    QString m_password;
    HostPort m_controlServer;
    qint32 m_idleTimeoutInSec = 0;
    qint32 m_webApiSessionTimeout = 0;
    qint32 m_mobileSessionTimeout = 0;
    QString m_testDataFillerConfig;
    QString m_webRootDir;
    QString m_logDir;
    // The least severe messages logged.
    LogLevel m_logLevel = LogLevel::Info;
};
