#pragma once

#include "Request.h"

namespace client_server_protocol {

// Makes the server simulate a crash, to try out crash reporting: 0 in the thread that handles
// the request, 1 in a worker thread, anything else nowhere. Never refused: an item that does
// not read is 0.
class SimulateServerCrashRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SimulateServerCrashRequest)

    SimulateServerCrashRequest();
    SimulateServerCrashRequest(qint32 requestId, qint8 crashThreadType);

    qint8 crashThreadType() const { return m_crashThreadType; }

private:
    qint8 m_crashThreadType = 0;
};

} // namespace client_server_protocol
