#include "NetworkMessage.h"
#include "RequestHandlerOf.h"
#include "UsersToRoomsChart.h"
#include "UsersToRoomsChartBuilder.h"
#include "UsersToRoomsChartRequest.h"
#include "UsersToRoomsChartResponse.h"
#include "handlers/rooms/CreateUsersToRoomsChartResponseTask.h"

#include <QThreadPool>

namespace network_message_processor_impl {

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
        auto* task
            = new CreateUsersToRoomsChartResponseTask(request(), UsersToRoomsChartBuilder(userId(), engine()).build());
        connect(task, &CreateUsersToRoomsChartResponseTask::done, this, &RequestHandler::finalize);
        QThreadPool::globalInstance()->start(task, 0);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UsersToRoomsChartRequest)

} // namespace network_message_processor_impl
