/*
 * Carries the start-up settings as a plain value without setters; PelgarServer keeps a const copy,
 * so later changes to the caller's object do not reach it.
 */
#pragma once

#include "HostPort.h"

#include <QString>

// The server's settings from the command line.
class PelgarServerConfig {
public:
    // Leaves cloud mode off and both time-outs 0; other values come only by assigning a whole
    // object.
    PelgarServerConfig() = default;
    PelgarServerConfig(const HostPort& listenHostPort, bool isCloudModeEnabled, const QString& attachmentsDir,
        int webApiSessionTimeoutSec, int mobileSessionTimeoutSec);

    HostPort listenHostPort() const { return m_listenHostPort; }
    bool isCloudModeEnabled() const { return m_isCloudModeEnabled; }
    QString attachmentsDir() const { return m_attachmentsDir; }
    int webApiSessionTimeoutSec() const { return m_webApiSessionTimeoutSec; }
    int mobileSessionTimeoutSec() const { return m_mobileSessionTimeoutSec; }

private:
    HostPort m_listenHostPort;
    bool m_isCloudModeEnabled = false;
    QString m_attachmentsDir;
    int m_webApiSessionTimeoutSec = 0;
    int m_mobileSessionTimeoutSec = 0;
};
