#pragma once

#include "EventLoopWait.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// The real server executable in a child process, its console output (both streams) collected.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    static QString executablePath();

    // For the process started next (SSL_CERT_FILE naming a test CA, say).
    void setEnvironmentVariable(const QString& name, const QString& value);
    // Runs in the child before the server's program is started: limits set there are the server's.
    void setChildProcessModifier(const std::function<void()>& modifier) { m_process.setChildProcessModifier(modifier); }
    // The process started next runs with this limit of open files, soft and hard alike (the server
    // raises its soft limit to the hard one).
    void setOpenFilesLimit(quint64 limit);
    // The process started next runs the server's program under this one, which is given these
    // arguments before the server's path (a tracer, say).
    void setLauncher(const QString& program, const QStringList& arguments)
    {
        m_launcher = program;
        m_launcherArguments = arguments;
    }
    // The server's debug lines are asked for unless the test names a level or calls this.
    void keepDefaultLogLevel() { m_asksForDebugLines = false; }
    // Starts the server with these arguments; false when the program cannot be started.
    bool start(const QStringList& arguments);
    // Runs the event loop until the output holds the fragment or the process has ended.
    bool waitForOutput(const QString& fragment, int timeoutMs = kGenerousWaitMs);
    // Starts the server on 127.0.0.1 port 0 with the storage folder and the extra arguments,
    // and waits until it listens; 0 when it does not.
    quint16 startListening(const QString& storageDir, const QStringList& extraArguments = {});
    // The port of "Successfully bound to HOST:PORT", 0 before that line.
    quint16 boundPort() const;

    void sendSignal(int signalNumber);
    // Waits for the end of the process; false when it still runs.
    bool waitForFinished(int timeoutMs = kGenerousWaitMs);
    bool isRunning() const;
    // The exit code of a normal exit, -1 after a crash or while it runs.
    int exitCode() const;
    QString output() const;
    qint64 processId() const { return m_process.processId(); }
    // A figure of the process's /proc status in bytes ("VmRSS", "VmHWM"), -1 when unreadable.
    qint64 memoryFigure(const char* name) const;
    // The descriptors the process has open now.
    int descriptorCount() const;

private:
    QProcess m_process;
    QString m_output;
    bool m_asksForDebugLines = true;
    QString m_launcher;
    QStringList m_launcherArguments;
};
