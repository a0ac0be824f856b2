#pragma once

#include "PreparedPayload.h"
#include "Response.h"
#include "UsersToRoomsChart.h"

namespace client_server_protocol {

// The memberships the requester may see. Travels without its error item. A whole chart's
// payload is made ahead, off the connection's thread.
class UsersToRoomsChartResponse : public Response, public PreparedPayload {
    PELGAR_NETWORK_MESSAGE(UsersToRoomsChartResponse)

    UsersToRoomsChartResponse();
    UsersToRoomsChartResponse(qint32 requestId, const UsersToRoomsChart& chart);

    const UsersToRoomsChart& chart() const { return m_chart; }

private:
    UsersToRoomsChart m_chart;
};

} // namespace client_server_protocol
