#pragma once

// The real server executable in a child process over a fresh storage folder, for the benchmarks
// that drive it from outside. Push notifications are off, so nothing leaves the machine.
// PELGAR_BENCH_SERVER_LOG, when set, names a file its output is appended to;
// PELGAR_BENCH_SERVER_EXECUTABLE another executable to run instead (an earlier build, for figures
// before a change beside those after it).
#include "Engine.h"
#include "FloodingClient.h"
#include "PushNotificationOptions.h"
#include "RawProtocolClient.h"
#include "ServerPropertyEngine.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

class ServerChildProcess {
public:
    // The fill writes through the engine before the server first opens the database; a fill
    // that also writes the file itself is told its path first.
    explicit ServerChildProcess(const std::function<void(Engine&)>& fill = {}, const QStringList& extraArguments = {},
        const std::function<void(const QString&)>& tellDatabasePath = {})
    {
        const QString storageDir = m_dir.path() + QStringLiteral("/storage");
        QDir().mkpath(storageDir);
        const QString databasePath = storageDir + QStringLiteral("/pelgar_server_database_v9.db");
        if (tellDatabasePath) {
            tellDatabasePath(databasePath);
        }
        auto* storage = new StorageImpl(databasePath, nullptr);
        {
            auto engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(storage, nullptr), nullptr);
            engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
            if (fill) {
                fill(*engine);
            }
            const QDeadlineTimer deadline(30000);
            while (
                storage->statementCache()->transactionAutomator()->isTransactionPending() && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
        setUp(storageDir, extraArguments);
    }
    // The server over a storage folder whose files the caller writes (a database of an earlier
    // format, say, which the server upgrades as it starts): given the folder, before the start.
    struct WrittenStorage {
        // Explicit, so that a call passing {} for the fill still means the fill.
        explicit WrittenStorage(std::function<void(const QString& storageDir)> writeFiles)
            : write(std::move(writeFiles))
        {
        }
        std::function<void(const QString& storageDir)> write;
    };
    explicit ServerChildProcess(const WrittenStorage& storage, const QStringList& extraArguments = {})
    {
        const QString storageDir = m_dir.path() + QStringLiteral("/storage");
        QDir().mkpath(storageDir);
        storage.write(storageDir);
        setUp(storageDir, extraArguments);
    }
    // Stops the server as a service manager does (SIGTERM) and waits for its end: the time that
    // took in ms, -1 when it had not ended within the time.
    double stop(int timeoutMs = 120000)
    {
        QElapsedTimer clock;
        clock.start();
        m_process.terminate();
        const bool hasEnded = m_process.waitForFinished(timeoutMs);
        m_port = 0;
        return hasEnded ? double(clock.nsecsElapsed()) / 1e6 : -1;
    }
    int exitCode() const { return m_process.exitCode(); }
    // Starts the executable again over the same storage folder, once the last run has ended;
    // true once it listens.
    bool startAgain()
    {
        if (m_process.state() != QProcess::NotRunning) {
            return false;
        }
        launch();
        return m_port != 0;
    }
    ~ServerChildProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    const QString& storageDir() const { return m_storageDir; }
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    const QString& output() const { return m_output; }
    qint64 memoryFigure(const char* name) const { return processMemoryFigure(m_process.processId(), name); }
    // The descriptors the server holds open now.
    int descriptors() const
    {
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(m_process.processId()))
                       .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                       .size());
    }
    // The longest "Freeze for" the server has logged since it started listening, or since the
    // freezes were last forgotten; 0 for none.
    qint64 longestFreezeMsec() const { return m_longestFreezeMsec; }
    // Takes what the server has logged so far (its start-up's freeze, say) and forgets it.
    void forgetFreezes()
    {
        const QDeadlineTimer deadline(200);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        m_longestFreezeMsec = 0;
    }

    // The bytes the server has written to its output since it was first started.
    qint64 outputBytes() const { return m_outputBytes; }

    // The critical lines the server has logged since it was started, at most the last 20.
    const QStringList& criticalLines() const { return m_criticalLines; }

private:
    void setUp(const QString& storageDir, const QStringList& extraArguments)
    {
        m_storageDir = storageDir;
        m_extraArguments = extraArguments;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // A benchmark that dies must not leave its server running.
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // The server logs every request: its output is read and dropped, so that it never waits
        // on a full pipe; only what a start prints, its main thread's longest freeze and its
        // critical lines are kept.
        QObject::connect(&m_process, &QProcess::readyRead, [this] { readOutput(); });
        launch();
    }

    void launch()
    {
        m_port = 0;
        m_output.clear();
        const char* executable = std::getenv("PELGAR_BENCH_SERVER_EXECUTABLE");
        m_process.start(
            executable != nullptr ? QString::fromLocal8Bit(executable) : QStringLiteral(PELGAR_SERVER_EXECUTABLE),
            QStringList { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"),
                m_storageDir }
                + m_extraArguments);
        // A start that upgrades a large database of an earlier format takes its time.
        const QDeadlineTimer deadline(300000);
        while (m_port == 0 && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
        }
    }

    void readOutput()
    {
        static const QRegularExpression bound(QStringLiteral("Successfully bound to [^\\s]*:(\\d+)\\."));
        static const QRegularExpression freeze(QStringLiteral("Freeze for (\\d+) millis"));
        static const QRegularExpression critical(QStringLiteral("[^\\n]*CRITICAL[^\\n]*"));
        const QByteArray read = m_process.readAll();
        m_outputBytes += read.size();
        if (static FILE* dump = std::getenv("PELGAR_BENCH_SERVER_LOG") != nullptr
                ? std::fopen(std::getenv("PELGAR_BENCH_SERVER_LOG"), "a")
                : nullptr;
            dump != nullptr) {
            std::fwrite(read.constData(), 1, size_t(read.size()), dump);
            std::fflush(dump);
        }
        if (m_port == 0) {
            m_output += QString::fromUtf8(read);
            const QRegularExpressionMatch match = bound.match(m_output);
            if (match.hasMatch() && m_output.contains(QStringLiteral("Waiting for incoming connections."))) {
                m_port = quint16(match.captured(1).toUInt());
            }
        }
        // The end of the last read may hold the start of a line that this read completes.
        const QString text = m_unfinishedLine + QString::fromUtf8(read);
        const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'));
        m_unfinishedLine = text.mid(lineEnd + 1).right(256);
        const QString lines = text.left(lineEnd + 1);
        for (const QRegularExpressionMatch& match : freeze.globalMatch(lines)) {
            m_longestFreezeMsec = std::max(m_longestFreezeMsec, match.captured(1).toLongLong());
        }
        if (lines.contains(QStringLiteral("CRITICAL"))) {
            for (const QRegularExpressionMatch& match : critical.globalMatch(lines)) {
                m_criticalLines.append(match.captured(0).left(1024));
            }
            m_criticalLines = m_criticalLines.mid(std::max<qsizetype>(0, m_criticalLines.size() - 20));
        }
    }

    QTemporaryDir m_dir;
    QString m_storageDir;
    QStringList m_extraArguments;
    QStringList m_criticalLines;
    QProcess m_process;
    QString m_output;
    quint16 m_port = 0;
    QString m_unfinishedLine;
    qint64 m_longestFreezeMsec = 0;
    qint64 m_outputBytes = 0;
};

inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// The body of a native handshake of protocol version 21, without compression unless asked for
// (by naming the compressed payloads' mark among the types the client takes).
inline raw_protocol::Items nativeHandshakeBody(quint16 port, bool acceptsCompression = false)
{
    return raw_protocol::Items()
        .int32(1)
        .int32(21)
        .string(QStringLiteral("127.0.0.1"))
        .uint16(port)
        .int16List(acceptsCompression ? QList<qint16> { qint16(0x7F00) } : QList<qint16>());
}
