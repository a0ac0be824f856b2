/*
 * Carries the choice of whose devices get a test push, as a plain number that the text turns into
 * a name.
 */
#include "TestPushNotificationRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

TestPushNotificationRequest::TestPushNotificationRequest()
    : Request(kType)
{
}

TestPushNotificationRequest::TestPushNotificationRequest(qint32 requestId, qint32 target)
    : Request(kType, requestId)
    , m_target(target)
{
}

const MessageFields<TestPushNotificationRequest>& TestPushNotificationRequest::fields()
{
    using R = TestPushNotificationRequest;
    // Affects the text only: target 1 prints as AllUsers and 5 as Unknown, but target() still
    // returns 5. A new Target value needs a case here, or it prints as Unknown too.
    static const auto targetName = [](qint32 target) {
        switch (target) {
        case SenderOnly:
            return QStringLiteral("SenderOnly");
        case AllUsers:
            return QStringLiteral("AllUsers");
        default:
            return QStringLiteral("Unknown");
        }
    };
    // Labels of its own: the null flag prints as a pair, also for a null request.
    static const MessageFields<R> fields(
        {
            { &R::m_target, arg_item::Int32, "target", field_text::by(targetName) },
        },
        { .nullFlagLabel = "isNull", .requestIdLabel = "requestId" });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TestPushNotificationRequest)

} // namespace client_server_protocol
