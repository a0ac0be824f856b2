/*
 * Copies the given settings into the members as they are, without checking or converting them, so
 * time-outs must arrive in seconds.
 */
#include "PelgarServerConfig.h"

PelgarServerConfig::PelgarServerConfig(const HostPort& listenHostPort, bool isCloudModeEnabled,
    const QString& attachmentsDir, int webApiSessionTimeoutSec, int mobileSessionTimeoutSec)
    : m_listenHostPort(listenHostPort)
    , m_isCloudModeEnabled(isCloudModeEnabled)
    , m_attachmentsDir(attachmentsDir)
    , m_webApiSessionTimeoutSec(webApiSessionTimeoutSec)
    , m_mobileSessionTimeoutSec(mobileSessionTimeoutSec)
{
}
