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

CreateUsersToRoomsChartResponseTask::CreateUsersToRoomsChartResponseTask(
    const client_server_protocol::UsersToRoomsChartRequest& request, const UsersToRoomsChart& chart,
    SharedUsersToRoomsChartBody body, const QByteArray& keptChecksum)
    : m_request(request)
    , m_chart(chart)
    , m_body(std::move(body))
    , m_keptChecksum(keptChecksum)
{
}

client_server_protocol::UsersToRoomsChartResponse* createUsersToRoomsChartResponse(
    const client_server_protocol::UsersToRoomsChartRequest& request, const UsersToRoomsChart& chart,
    const QByteArray& checksum)
{
    const bool isClientUpToDate = checksum == request.slaveChartChecksum();
    return new client_server_protocol::UsersToRoomsChartResponse(
        request.requestId(), isClientUpToDate ? UsersToRoomsChart() : chart);
}

void CreateUsersToRoomsChartResponseTask::run()
{
    using client_server_protocol::UsersToRoomsChartResponse;
    QByteArray checksum;
    UsersToRoomsChartResponse* response = buildMonitoredResponse<UsersToRoomsChartResponse>([this, &checksum] {
        if (!m_keptChecksum.isEmpty()) {
            checksum = m_keptChecksum;
        } else {
            checksum = m_body != nullptr ? m_chart.checksumWithBody(m_body->checksumBody()) : m_chart.checksum();
        }
        UsersToRoomsChartResponse* built = createUsersToRoomsChartResponse(m_request, m_chart, checksum);
        if (!built->chart().isNull()) {
            built->setPreparedCompressedPayload(built->toByteArray(true));
        }
        return built;
    });
    emit done(response, response != nullptr ? checksum : QByteArray());
}

} // namespace network_message_processor_impl
