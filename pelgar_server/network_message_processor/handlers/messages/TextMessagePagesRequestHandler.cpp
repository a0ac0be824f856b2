#include "Engine.h"
#include "EntityIdToLastModifiedMap.h"
#include "NetworkMessage.h"
#include "RequestHandlerOf.h"
#include "TextMessageEngine.h"
#include "TextMessagePagesRequest.h"
#include "TextMessagePagesResponse.h"
#include "handlers/SyncAnswerBounds.h"
#include "handlers/messages/CreateTextMessagePagesResponseTask.h"
#include "handlers/messages/RoomSlices.h"

#include <QThreadPool>

namespace network_message_processor_impl {

// The pages of one room's messages. The map is read here, where the storage lives; the
// hashing of its pages goes to the thread pool. A room the requester may not read has no
// pages for them, as one that does not exist.
class TextMessagePagesRequestHandler : public RequestHandlerOf<client_server_protocol::TextMessagePagesRequest,
                                           client_server_protocol::TextMessagePagesResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    // A room's first pages read its whole map: in slices, so that a large room holds nobody up.
    void begin() override
    {
        const bool mayRead = mayReadRoom(engine(), userId(), request().roomId());
        forEachRoomMapInSlices(
            this, mayRead ? QList<qint64> { request().roomId() } : QList<qint64>(),
            [this](const std::function<void()>& step) { runAnsweringStorageFailure(step); }, [](qint64) {},
            [this, mayRead] {
                const EntityIdToLastModifiedMap map = mayRead
                    ? engine()->textMessageEngine()->textMessageIdToLastModifiedByRoomId(request().roomId())
                    : EntityIdToLastModifiedMap();
                auto* task = new CreateTextMessagePagesResponseTask(request(), map);
                connect(task, &CreateTextMessagePagesResponseTask::done, this, &RequestHandler::finalize);
                QThreadPool::globalInstance()->start(task, 0);
            });
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(TextMessagePagesRequest)

} // namespace network_message_processor_impl
