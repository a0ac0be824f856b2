#include "handlers/rooms/CreateUsersToRoomsChartResponseTask.h"

#include "PoolTaskResponse.h"
#include "UsersToRoomsChartResponse.h"

namespace network_message_processor_impl {

CreateUsersToRoomsChartResponseTask::CreateUsersToRoomsChartResponseTask(
    const client_server_protocol::UsersToRoomsChartRequest& request, const UsersToRoomsChart& chart)
    : m_request(request)
    , m_chart(chart)
{
}

void CreateUsersToRoomsChartResponseTask::run()
{
    using client_server_protocol::UsersToRoomsChartResponse;
    emit done(buildMonitoredResponse<UsersToRoomsChartResponse>([this] {
        const bool isClientUpToDate = m_chart.checksum() == m_request.slaveChartChecksum();
        return new UsersToRoomsChartResponse(m_request.requestId(), isClientUpToDate ? UsersToRoomsChart() : m_chart);
    }));
}

} // namespace network_message_processor_impl
