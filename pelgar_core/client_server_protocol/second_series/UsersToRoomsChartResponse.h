#pragma once

#include "Response.h"
#include "UsersToRoomsChart.h"

namespace client_server_protocol {

// The memberships the requester may see. Travels without its error item.
class UsersToRoomsChartResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UsersToRoomsChartResponse)

    UsersToRoomsChartResponse();
    UsersToRoomsChartResponse(qint32 requestId, const UsersToRoomsChart& chart);

    const UsersToRoomsChart& chart() const { return m_chart; }

private:
    UsersToRoomsChart m_chart;
};

} // namespace client_server_protocol
