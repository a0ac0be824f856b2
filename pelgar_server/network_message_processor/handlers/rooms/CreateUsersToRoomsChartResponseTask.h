#pragma once

#include "UsersToRoomsChart.h"
#include "UsersToRoomsChartParts.h"
#include "UsersToRoomsChartRequest.h"

#include <QObject>
#include <QRunnable>

namespace client_server_protocol {
class UsersToRoomsChartResponse;
}

namespace network_message_processor_impl {

// The answer to the request: the chart, or a null chart when the client's checksum matches.
client_server_protocol::UsersToRoomsChartResponse* createUsersToRoomsChartResponse(
    const client_server_protocol::UsersToRoomsChartRequest& request, const UsersToRoomsChart& chart,
    const QByteArray& checksum);

// Computes the chart's checksum on a pool thread, the chart covering up to every user and room
// of the server, and answers as createUsersToRoomsChartResponse. Reads only its own copies; given
// the body the chart shares with others, hashes the bytes written once for them all; given the
// checksum kept for that body, hashes nothing. A whole chart's compressed payload is made here
// too: the members of a large room all asking at once would otherwise hold the connections'
// threads, and every other client on them, while each answer is compressed.
class CreateUsersToRoomsChartResponseTask : public QObject, public QRunnable {
    Q_OBJECT
    Q_MOC_INCLUDE("UsersToRoomsChartResponse.h")

public:
    CreateUsersToRoomsChartResponseTask(
        const client_server_protocol::UsersToRoomsChartRequest& request, const UsersToRoomsChart& chart);
    CreateUsersToRoomsChartResponseTask(const client_server_protocol::UsersToRoomsChartRequest& request,
        const UsersToRoomsChart& chart, SharedUsersToRoomsChartBody body, const QByteArray& keptChecksum = {});

    void run() override;

signals:
    // The receiver owns the response; null when building it failed, the checksum then empty.
    void done(client_server_protocol::UsersToRoomsChartResponse* response, const QByteArray& checksum);

private:
    const client_server_protocol::UsersToRoomsChartRequest m_request;
    const UsersToRoomsChart m_chart;
    const SharedUsersToRoomsChartBody m_body;
    const QByteArray m_keptChecksum;
};

} // namespace network_message_processor_impl
