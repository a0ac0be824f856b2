// Text messages made and removed as a whole: create, delete, a room's history cleared, and the
// administrator's broadcast.
#include "BroadcastTextMessageRequest.h"
#include "BroadcastTextMessageResponse.h"
#include "ChatHistoryClearing.h"
#include "ClearChatHistoryRequest.h"
#include "ClearChatHistoryResponse.h"
#include "CreateTextMessageRequest.h"
#include "CreateTextMessageResponse.h"
#include "DeleteTextMessageRequest.h"
#include "DeleteTextMessageResponse.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "EngineResult.h"
#include "PelgarServer.h"
#include "PermissionChecker.h"
#include "RequestHandlerOf.h"
#include "RoomEngine.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TimeRange.h"
#include "handlers/messages/RoomSlices.h"
#include "handlers/messages/TextMessageValueBounds.h"

#include <QTimer>

namespace network_message_processor_impl {

// Creates a message, issue or meeting at the top level or in a discussion; the permission step
// has judged the room, the place and the type. The engine stamps what is the server's to set.
// The room hears of it from the engine's event.
class CreateTextMessageRequestHandler : public RequestHandlerOf<client_server_protocol::CreateTextMessageRequest,
                                            client_server_protocol::CreateTextMessageResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const TextMessageProperties properties = TextMessageProperties::fromByteArray(request().properties());
        QString pastBound = text_message_bounds::textRefusal(request().text());
        if (pastBound.isEmpty()) {
            pastBound = text_message_bounds::newPropertiesRefusal(properties, engine()->userEngine());
        }
        if (!pastBound.isEmpty()) {
            return refuse(pastBound);
        }
        // A reply belongs under a top-level message of its own room: the engine stores any
        // parent id, and a reply to nothing, to a reply or across rooms would be an orphan no
        // discussion shows.
        // A reply names only what its sender may read.
        const qint64 parentTextMessageId = request().parentTextMessageId();
        QString missing;
        if (parentTextMessageId > 0) {
            const TextMessage parent = engine()->textMessageEngine()->textMessageByTextMessageId(parentTextMessageId);
            if (parent.isNull() || parent.roomId() != request().roomId() || parent.hasParentTextMessage()) {
                missing = EngineErrors::textMessageNotFound(parentTextMessageId);
            }
        }
        if (missing.isEmpty()) {
            missing = text_message_bounds::repliedToRefusal(properties.repliedToTextMessageId(), userId(), engine());
        }
        if (!missing.isEmpty()) {
            logPermissionDenial(request().type(), userId(), engine(), missing);
            return refuse(missing);
        }
        EngineResult result = EngineResult::done();
        const qint64 textMessageId = engine()->textMessageEngine()->createTextMessageFromFields(userId(),
            request().roomId(), request().parentTextMessageId(), request().textMessageType(),
            request().textMarkupType(), request().text(), properties, nullptr, &result);
        // The id of a refused insert names no message; the engine has logged why.
        if (!result.isDone()) {
            return refuse(result.refusalReason());
        }
        return reply(textMessageId);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(CreateTextMessageRequest)

// Deletes a message with its discussion and attachments, and answers once all of it is gone: a
// discussion of any length goes a step at a time, clients being served between the slices. A
// message already gone is answered alike: the engine logs it, and the client wanted it gone.
class DeleteTextMessageRequestHandler : public RequestHandlerOf<client_server_protocol::DeleteTextMessageRequest,
                                            client_server_protocol::DeleteTextMessageResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        const qint64 textMessageId = request().textMessageId();
        if (engine()->textMessageEngine()->textMessageByTextMessageId(textMessageId).isNull()) {
            engine()->textMessageEngine()->deleteTextMessage(textMessageId);
            finalize(reply());
            return;
        }
        deleteTextMessageInSlices(
            this, textMessageId, [this](const std::function<void()>& step) { runAnsweringStorageFailure(step); },
            [this] { finalize(reply()); });
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(DeleteTextMessageRequest)

// Clears a room's top-level messages of a period, with their discussions. The clearing waits a
// little so that the answer reaches the client before the events of what was deleted; it
// belongs to the server, not to this handler, which is gone by then, and runs a step at a time
// in slices, clients being served between them. It is recorded with the answer, and the record
// goes with its last step, so that a stop before the end leaves the rest to the next start
// instead of losing it.
class ClearChatHistoryRequestHandler : public RequestHandlerOf<client_server_protocol::ClearChatHistoryRequest,
                                           client_server_protocol::ClearChatHistoryResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    static constexpr int kClearingDelayMs = 100;

    Response* handle() override
    {
        // A request that names no period, or two, has logged it; the engine then clears nothing.
        ChatHistoryClearing clearing;
        clearing.roomId = request().roomId();
        clearing.period = request().toLocalTimeTopLevelTextMessageCreatedTimeRange();
        clearing.pendingClearingId
            = engine()->roomEngine()->recordPendingChatHistoryClearing(clearing.roomId, clearing.period);
        PelgarServer* pelgarServer = server();
        QTimer::singleShot(kClearingDelayMs, Qt::PreciseTimer, pelgarServer,
            [pelgarServer, clearing] { clearChatHistoryInSlices(pelgarServer, clearing); });
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(ClearChatHistoryRequest)

// Broadcasts are not carried out: the administrator's request is acknowledged and nothing is
// created or sent. A text no message could hold is refused all the same.
class BroadcastTextMessageRequestHandler : public RequestHandlerOf<client_server_protocol::BroadcastTextMessageRequest,
                                               client_server_protocol::BroadcastTextMessageResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const QString pastBound = text_message_bounds::textRefusal(request().text());
        return pastBound.isEmpty() ? reply() : refuse(pastBound);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(BroadcastTextMessageRequest)

} // namespace network_message_processor_impl
