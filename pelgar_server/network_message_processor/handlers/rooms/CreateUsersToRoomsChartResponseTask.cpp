#include "handlers/rooms/CreateUsersToRoomsChartResponseTask.h"

#include "ExecutionMonitor.h"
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
    bool isDone = false;
    ExecutionMonitor::execute([this, &isDone] {
        const bool isClientUpToDate = m_chart.checksum() == m_request.slaveChartChecksum();
        emit done(new client_server_protocol::UsersToRoomsChartResponse(
            m_request.requestId(), isClientUpToDate ? UsersToRoomsChart() : m_chart));
        isDone = true;
    });
    // The handler waits for this signal: it must come also when the body failed.
    if (!isDone) {
        emit done(nullptr);
    }
}

} // namespace network_message_processor_impl
