/*
 * Answers a request for a room's message pages from the copies taken at construction, handing the
 * result over through the done signal.
 */
#include "handlers/messages/CreateTextMessagePagesResponseTask.h"

#include "EntityPageList.h"
#include "PoolTaskResponse.h"
#include "TextMessagePagesResponse.h"
#include "handlers/SyncAnswerBounds.h"

namespace network_message_processor_impl {

CreateTextMessagePagesResponseTask::CreateTextMessagePagesResponseTask(
    const client_server_protocol::TextMessagePagesRequest& request,
    const EntityIdToLastModifiedMap& textMessageIdToLastModified)
    : m_request(request)
    , m_textMessageIdToLastModified(textMessageIdToLastModified)
{
}

void CreateTextMessagePagesResponseTask::run()
{
    using client_server_protocol::TextMessagePagesResponse;
    // Emitted on the pool thread: with Qt's default connection type, a receiver living in another
    // thread gets it through its event loop.
    emit done(buildMonitoredResponse<TextMessagePagesResponse>([this] {
        // The requested page size is bounded, given the map's entry count, before pages are cut.
        return new TextMessagePagesResponse(m_request.requestId(), m_request.roomId(),
            m_textMessageIdToLastModified.toEntityPageList(
                boundedTextMessagesPerPage(m_request.textMessagesPerPage(), m_textMessageIdToLastModified.size())));
    }));
}

} // namespace network_message_processor_impl
