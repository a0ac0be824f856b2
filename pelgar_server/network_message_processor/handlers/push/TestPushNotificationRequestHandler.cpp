#include "PelgarServer.h"
#include "PushNotificationSender.h"
#include "PushNotificationTexts.h"
#include "RequestHandlerOf.h"
#include "TestPushNotificationRequest.h"
#include "TestPushNotificationResponse.h"
#include "UserSessionPool.h"

namespace network_message_processor_impl {

// Lets an administrator check that pushes reach the devices: the fixed test text goes at once to
// the sender's own sessions (target SenderOnly) or to everybody's (any other target). Answers
// NoError whatever was sent, also when pushes are switched off.
class TestPushNotificationRequestHandler : public RequestHandlerOf<client_server_protocol::TestPushNotificationRequest,
                                               client_server_protocol::TestPushNotificationResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const UserSessionPool* pool = server()->userSessionPool();
        const QList<UserSession*> sessions = request().target() == Request::SenderOnly
            ? pool->userSessionsByUserId(userId())
            : pool->allUserSessions();
        PushNotificationSender* sender = server()->pushNotificationSender();
        for (const TextMessagePushNotification& notification : makeTestPushNotifications(sessions)) {
            sender->sendTextMessageNotification(notification);
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(TestPushNotificationRequest)

} // namespace network_message_processor_impl
