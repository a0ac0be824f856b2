#include "LoggerTestSupport.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The logger must exist before any LogCapture, which restores the handler it replaced.
class LoggerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Pelgar"));
        QCoreApplication::setApplicationName(QStringLiteral("Pelgar Server"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.6.1.25092914"));
        ApplicationLogger::instance()->setSettings(logger_test::settingsWith(LogLevel::Debug));
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment
    = ::testing::AddGlobalTestEnvironment(new LoggerEnvironment);

} // namespace

namespace logger_test {

LoggerSettings settingsWith(LogLevel level, bool fileOutput, const QString& logsDir, bool methodFilterEnabled,
    const QString& patterns, qint32 maxFileCount)
{
    return LoggerSettings(false, fileOutput, level, 1048576, maxFileCount, methodFilterEnabled, patterns, logsDir);
}

void applyWithNewLogFile(const LoggerSettings& settings)
{
    // A record over the size limit in a spare directory: the next record closes that file
    // and opens a new one, whose name cannot be taken in the target directory.
    ApplicationLogger* logger = ApplicationLogger::instance();
    logger->setSettings(settingsWith(LogLevel::Debug, true, test_support::makeScratchDir(QStringLiteral("spill"))));
    QMessageLogger().debug().noquote() << QString(1048577, QLatin1Char('x'));
    logger->setSettings(settings);
}

QMessageLogger from(const char* function, int line, const char* category)
{
    return QMessageLogger("test.cpp", line, function, category);
}

EventRecorder::EventRecorder()
{
    m_connection = QObject::connect(ApplicationLogger::instance(), &ApplicationLogger::logEvent,
        [this](const LogEvent& event) { events.append(event); });
}

EventRecorder::~EventRecorder()
{
    QObject::disconnect(m_connection);
}

QStringList EventRecorder::messages() const
{
    QStringList result;
    for (const LogEvent& event : events) {
        result.append(event.message());
    }
    return result;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace logger_test
