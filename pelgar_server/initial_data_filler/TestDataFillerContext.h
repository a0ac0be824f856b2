#pragma once

#include "TestDataFillerConfig.h"

#include <QObject>

class Engine;
class PelgarServer;

namespace initial_data_filler_impl {

// What every populator of a demonstration data set works with. Made once and never deleted.
class TestDataFillerContext : public QObject {
public:
    // Ends the process with exit code 1 when the path names no readable JSON file.
    TestDataFillerContext(const QString& configFilePath, PelgarServer* server);
    TestDataFillerContext(const TestDataFillerConfig& config, PelgarServer* server);

    PelgarServer* server() const { return m_server; }
    const TestDataFillerConfig& config() const { return m_config; }
    Engine* engine() const;

private:
    PelgarServer* const m_server;
    TestDataFillerConfig m_config;
};

} // namespace initial_data_filler_impl
