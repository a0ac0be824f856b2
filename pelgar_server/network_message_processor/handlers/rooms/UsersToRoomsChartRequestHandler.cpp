#include "Engine.h"
#include "KeptPerUser.h"
#include "NetworkMessage.h"
#include "RequestHandlerOf.h"
#include "TextMessageEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelationEngine.h"
#include "UsersToRoomsChart.h"
#include "UsersToRoomsChartBuilder.h"
#include "UsersToRoomsChartRequest.h"
#include "UsersToRoomsChartResponse.h"
#include "handlers/messages/RoomSlices.h"
#include "handlers/rooms/CreateUsersToRoomsChartResponseTask.h"

#include <QThreadPool>

namespace network_message_processor_impl {

// A chart and its checksum, kept while nothing in the storage changes: clients ask again and
// again, and a chart of thousands of rooms takes milliseconds to build and its checksum more.
struct KeptUsersToRoomsChart {
    UsersToRoomsChart chart;
    QByteArray checksum;
};

// The users and rooms the requester may know of, with their memberships; a null chart when
// the client's copy is current. The chart is built here, where the engine lives; its checksum
// is computed on the thread pool.
class UsersToRoomsChartRequestHandler : public RequestHandlerOf<client_server_protocol::UsersToRoomsChartRequest,
                                            client_server_protocol::UsersToRoomsChartResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        auto* charts = KeptPerUser<KeptUsersToRoomsChart>::instance(engine(), QStringLiteral("users-to-rooms charts"));
        if (const KeptUsersToRoomsChart* kept = charts->find(userId())) {
            finalize(createUsersToRoomsChartResponse(request(), kept->chart, kept->checksum));
            return;
        }
        // Whoever is not an administrator also sees the former members who wrote in their
        // rooms: those authors are read first, for a member of many rooms in slices.
        const QList<qint64> roomIds = engine()->userEngine()->userByUserId(userId()).isAdmin()
            ? QList<qint64>()
            : engine()->userToRoomRelationEngine()->roomIdsByUserId(userId());
        forEachRoomInSlices(
            this, roomIds,
            [](TextMessageEngine* textMessages, qint64 roomId, int maxRows) {
                return textMessages->loadDistinctUserIdsByRoomId(roomId, maxRows);
            },
            [this](const std::function<void()>& step) { runAnsweringStorageFailure(step); }, [](qint64) {},
            [this, charts] { build(charts); });
    }

private:
    void build(KeptPerUser<KeptUsersToRoomsChart>* charts)
    {
        const quint64 generation = charts->generation();
        const UsersToRoomsChart chart = UsersToRoomsChartBuilder(userId(), engine()).build();
        auto* task = new CreateUsersToRoomsChartResponseTask(request(), chart);
        // The engine outlives every handler; the chart is kept only while still current.
        connect(task, &CreateUsersToRoomsChartResponseTask::done, this,
            [this, charts, generation, chart, requesterId = userId()](
                client_server_protocol::UsersToRoomsChartResponse* response, const QByteArray& checksum) {
                if (response != nullptr) {
                    charts->keep(requesterId, generation, KeptUsersToRoomsChart { chart, checksum });
                }
                finalize(response);
            });
        QThreadPool::globalInstance()->start(task, 0);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UsersToRoomsChartRequest)

} // namespace network_message_processor_impl
