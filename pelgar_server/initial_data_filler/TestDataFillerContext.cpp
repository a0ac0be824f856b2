#include "TestDataFillerContext.h"

#include "PelgarServer.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace initial_data_filler_impl {

namespace {

TestDataFillerConfig loadTestDataFillerConfig(const QString& configFilePath)
{
    const QFileInfo file(configFilePath);
    if (!file.isFile()) {
        // A relative path is resolved against the working folder, so that is what an operator
        // needs to see.
        qCritical() << "Test data filler config not found:" << QDir::current().absolutePath();
        endProcess(1);
    }
    return TestDataFillerConfig::fromJsonConfigFile(file.absoluteFilePath());
}

} // namespace

TestDataFillerContext::TestDataFillerContext(const QString& configFilePath, PelgarServer* server)
    : TestDataFillerContext(loadTestDataFillerConfig(configFilePath), server)
{
}

TestDataFillerContext::TestDataFillerContext(const TestDataFillerConfig& config, PelgarServer* server)
    : m_server(server)
    , m_config(config)
{
}

Engine* TestDataFillerContext::engine() const
{
    return m_server->engine();
}

} // namespace initial_data_filler_impl
