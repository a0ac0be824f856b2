#include "ServerProcess.h"

#include "EventLoopWait.h"
#include "FloodingClient.h"
#include "ServerStorage.h"

#include <QDir>
#include <QFileInfo>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

ServerProcess::ServerProcess()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += QString::fromUtf8(m_process.readAll()); });
}

ServerProcess::~ServerProcess()
{
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(kGenerousWaitMs);
    }
    m_output += QString::fromUtf8(m_process.readAll());
    // Every server a test starts stays on this machine.
    for (const char* attempt : { "push.pelgar.com", "pushtoken API" }) {
        EXPECT_FALSE(m_output.contains(QLatin1String(attempt))) << "the server tried to reach the push token service";
    }
}

QString ServerProcess::executablePath()
{
    return QStringLiteral(PELGAR_SERVER_EXECUTABLE);
}

void ServerProcess::setEnvironmentVariable(const QString& name, const QString& value)
{
    QProcessEnvironment environment = m_process.processEnvironment();
    if (environment.isEmpty()) {
        environment = QProcessEnvironment::systemEnvironment();
    }
    environment.insert(name, value);
    m_process.setProcessEnvironment(environment);
}

void ServerProcess::setOpenFilesLimit(quint64 limit)
{
    setChildProcessModifier([limit] {
        const rlimit both { rlim_t(limit), rlim_t(limit) };
        ::setrlimit(RLIMIT_NOFILE, &both);
    });
}

bool ServerProcess::start(const QStringList& arguments)
{
    // A storage folder that the server would make anew gets push notifications switched off
    // first: nothing a test starts may reach the internet. Folders that exist are left as the
    // test made them (a test of a bad folder, say).
    const qsizetype storageIndex = arguments.indexOf(QStringLiteral("--storage-dir"));
    if (storageIndex >= 0 && storageIndex + 1 < arguments.size()) {
        const QString storageDir = arguments.at(storageIndex + 1);
        const QFileInfo parent(QFileInfo(storageDir).absolutePath());
        if (!QFileInfo::exists(storageDir) && parent.isDir()) {
            prepareServerStorage(storageDir);
        }
    }
    QStringList effective = arguments;
    // Tests read what the server does from its debug lines too.
    if (m_asksForDebugLines && !arguments.contains(QStringLiteral("--log-level"))) {
        effective << QStringLiteral("--log-level") << QStringLiteral("debug");
    }
    if (m_launcher.isEmpty()) {
        m_process.start(executablePath(), effective);
    } else {
        m_process.start(m_launcher, m_launcherArguments + QStringList { executablePath() } + effective);
    }
    return m_process.waitForStarted(kGenerousWaitMs);
}

bool ServerProcess::waitForOutput(const QString& fragment, int timeoutMs)
{
    runUntil([&] { return m_output.contains(fragment) || !isRunning(); }, timeoutMs);
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output.contains(fragment);
}

quint16 ServerProcess::startListening(const QString& storageDir, const QStringList& extraArguments)
{
    const QStringList arguments = QStringList {
        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"), storageDir
    } + extraArguments;
    // A large storage is read before the server listens, which takes long under the sanitizers on
    // a loaded machine; a start that fails ends the wait at once.
    if (!start(arguments) || !waitForOutput(QStringLiteral(". Waiting for incoming connections."), 120000)) {
        return 0;
    }
    return boundPort();
}

quint16 ServerProcess::boundPort() const
{
    static const QRegularExpression bound(QStringLiteral("Successfully bound to [^\\s]*:(\\d+)\\."));
    const QRegularExpressionMatch match = bound.match(m_output);
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

void ServerProcess::sendSignal(int signalNumber)
{
    // A process that has ended has id 0, and kill(0) would signal the whole process group: the
    // test itself and whatever started it.
    const pid_t pid = pid_t(m_process.processId());
    if (pid > 0) {
        ::kill(pid, signalNumber);
    }
}

bool ServerProcess::waitForFinished(int timeoutMs)
{
    runUntil([&] { return !isRunning(); }, timeoutMs);
    m_output += QString::fromUtf8(m_process.readAll());
    return !isRunning();
}

bool ServerProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

int ServerProcess::exitCode() const
{
    if (isRunning() || m_process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return m_process.exitCode();
}

QString ServerProcess::output() const
{
    return m_output;
}

qint64 ServerProcess::memoryFigure(const char* name) const
{
    return processMemoryFigure(m_process.processId(), name);
}

int ServerProcess::descriptorCount() const
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(m_process.processId()))
                   .entryList(QDir::NoDotAndDotDot | QDir::System)
                   .size());
}
