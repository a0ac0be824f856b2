#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the chart of which users are members of which rooms. The checksum is that of the
// sender's copy: when it equals the server's, the answer carries no chart.
class UsersToRoomsChartRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UsersToRoomsChartRequest)

    UsersToRoomsChartRequest();
    UsersToRoomsChartRequest(qint32 requestId, const QByteArray& slaveChartChecksum);

    QByteArray slaveChartChecksum() const { return m_slaveChartChecksum; }

private:
    QByteArray m_slaveChartChecksum;
};

} // namespace client_server_protocol
