/*
 * Answers a test push request: the target selects the sessions, makeTestPushNotifications turns
 * them into notifications, and the server's sender gets these one by one before the response is
 * made.
 */
#include "TestPushNotificationRequestHandler.h"

#include "PelgarServer.h"
#include "PushNotificationSender.h"
#include "PushNotificationTexts.h"
#include "TestPushNotificationResponse.h"
#include "UserSessionPool.h"

namespace network_message_processor_impl {

using client_server_protocol::TestPushNotificationRequest;

// The cast is unchecked, so the message must already be a TestPushNotificationRequest. Its copy in
// m_request lets handle() run without the original message.
TestPushNotificationRequestHandler::TestPushNotificationRequestHandler(
    const client_server_protocol::NetworkMessage& message)
    : m_request(static_cast<const TestPushNotificationRequest&>(message))
{
}

client_server_protocol::Response* TestPushNotificationRequestHandler::handle()
{
    const UserSessionPool* pool = server()->userSessionPool();
    const QList<UserSession*> sessions = m_request.target() == TestPushNotificationRequest::SenderOnly
        ? pool->userSessionsByUserId(userId())
        : pool->allUserSessions();
    PushNotificationSender* sender = server()->pushNotificationSender();
    for (const TextMessagePushNotification& notification : makeTestPushNotifications(sessions)) {
        sender->sendTextMessageNotification(notification);
    }
    // The response carries the request's id and a default error; no outcome of the sending goes
    // into it.
    return new client_server_protocol::TestPushNotificationResponse(
        m_request.requestId(), client_server_protocol::ResponseError());
}

} // namespace network_message_processor_impl
