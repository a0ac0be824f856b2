#include "Engine.h"
#include "NetworkMessage.h"
#include "RequestHandlerOf.h"
#include "TextMessageEngine.h"
#include "UsersToRoomsChart.h"
#include "UsersToRoomsChartParts.h"
#include "UsersToRoomsChartRequest.h"
#include "UsersToRoomsChartResponse.h"
#include "handlers/messages/RoomSlices.h"
#include "handlers/rooms/CreateUsersToRoomsChartResponseTask.h"

#include <QThreadPool>

namespace network_message_processor_impl {

namespace {
// Below the pool's other tasks (a room's pages someone is opening): after a change, a large room's
// members all ask for their charts at once, and a page asked for meanwhile goes before them.
constexpr int kChartTaskPriority = -1;
} // namespace

// The users and rooms the requester may know of, with their memberships; a null chart when
// the client's copy is current. The chart is assembled here, where the engine lives, from parts
// the members of a room share; its checksum is computed on the thread pool, once for as long as
// those parts stay, so that a herd of clients asking again after a change that left their
// chart as it was costs each a comparison.
class UsersToRoomsChartRequestHandler : public RequestHandlerOf<client_server_protocol::UsersToRoomsChartRequest,
                                            client_server_protocol::UsersToRoomsChartResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        UsersToRoomsChartParts* parts = UsersToRoomsChartParts::instance(engine());
        const UsersToRoomsChartParts::Assembly assembly = parts->look(userId());
        if (assembly.isComplete()) {
            answer(parts, assembly);
            return;
        }
        // Former members who wrote in a room are visible too: the authors of the rooms whose
        // parts are not held are read first, for a member of many rooms in slices.
        forEachRoomInSlices(
            this, assembly.missingRoomIds,
            [](TextMessageEngine* textMessages, qint64 roomId, int maxRows) {
                return textMessages->loadDistinctUserIdsByRoomId(roomId, maxRows);
            },
            [this](const std::function<void()>& step) { runAnsweringStorageFailure(step); }, [](qint64) {},
            [this, parts] { answer(parts, parts->assemble(userId())); });
    }

private:
    void answer(UsersToRoomsChartParts* parts, const UsersToRoomsChartParts::Assembly& assembly)
    {
        // A web call holds no copy to compare and is sent no frame: its whole chart is answered
        // as it is, shared with the parts, without a checksum or a payload made for it.
        if (connectionId().isEmpty() && request().slaveChartChecksum().isEmpty()) {
            finalize(new client_server_protocol::UsersToRoomsChartResponse(request().requestId(), assembly.chart()));
            return;
        }
        if (assembly.keptChecksum == request().slaveChartChecksum() && !assembly.keptChecksum.isEmpty()) {
            finalize(createUsersToRoomsChartResponse(request(), assembly.chart(), assembly.keptChecksum));
            return;
        }
        // A whole chart is made on the pool, hashed only when no checksum is kept for its parts.
        auto* task = new CreateUsersToRoomsChartResponseTask(
            request(), assembly.chart(), assembly.body, assembly.keptChecksum);
        // The engine, and with it the parts, outlives every handler.
        connect(task, &CreateUsersToRoomsChartResponseTask::done, this,
            [this, parts, assembly](
                client_server_protocol::UsersToRoomsChartResponse* response, const QByteArray& checksum) {
                if (response != nullptr && assembly.keptChecksum.isEmpty()) {
                    parts->keepChecksum(assembly, checksum);
                }
                finalize(response);
            });
        QThreadPool::globalInstance()->start(task, kChartTaskPriority);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UsersToRoomsChartRequest)

} // namespace network_message_processor_impl
