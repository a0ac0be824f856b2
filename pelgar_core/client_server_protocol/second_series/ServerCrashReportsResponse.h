#pragma once

#include "Response.h"

#include <QStringList>

namespace client_server_protocol {

// The server's crash reports as texts, printed by their number; it has no error item.
class ServerCrashReportsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(ServerCrashReportsResponse)

    ServerCrashReportsResponse();
    ServerCrashReportsResponse(qint32 requestId, const QStringList& crashReports);

    const QStringList& crashReports() const { return m_crashReports; }

private:
    QStringList m_crashReports;
};

} // namespace client_server_protocol
