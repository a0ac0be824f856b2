#include "handlers/messages/CreateTextMessagePagesResponseTask.h"

#include "EntityPageList.h"
#include "ExecutionMonitor.h"
#include "TextMessagePagesResponse.h"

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
    bool isDone = false;
    ExecutionMonitor::execute([this, &isDone] {
        emit done(new client_server_protocol::TextMessagePagesResponse(m_request.requestId(), m_request.roomId(),
            m_textMessageIdToLastModified.toEntityPageList(m_request.textMessagesPerPage())));
        isDone = true;
    });
    // The handler waits for this signal: it must come also when the body failed.
    if (!isDone) {
        emit done(nullptr);
    }
}

} // namespace network_message_processor_impl
