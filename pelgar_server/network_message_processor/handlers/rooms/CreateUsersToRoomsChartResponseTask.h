#pragma once

#include "UsersToRoomsChart.h"
#include "UsersToRoomsChartRequest.h"

#include <QObject>
#include <QRunnable>

namespace client_server_protocol {
class UsersToRoomsChartResponse;
}

namespace network_message_processor_impl {

// Compares the chart's checksum with the client's on a pool thread, the chart covering up to
// every user and room of the server, and answers a null chart when they match. Reads only
// its own copies.
class CreateUsersToRoomsChartResponseTask : public QObject, public QRunnable {
    Q_OBJECT
    Q_MOC_INCLUDE("UsersToRoomsChartResponse.h")

public:
    CreateUsersToRoomsChartResponseTask(
        const client_server_protocol::UsersToRoomsChartRequest& request, const UsersToRoomsChart& chart);

    void run() override;

signals:
    // The receiver owns the response; null when building it failed.
    void done(client_server_protocol::UsersToRoomsChartResponse* response);

private:
    const client_server_protocol::UsersToRoomsChartRequest m_request;
    const UsersToRoomsChart m_chart;
};

} // namespace network_message_processor_impl
