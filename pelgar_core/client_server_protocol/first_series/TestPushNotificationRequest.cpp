#include "TestPushNotificationRequest.h"

#include "MessageFields.h"
#include "ToStringBuilder.h"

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
    static const MessageFields<R> fields({
        { &R::m_target, arg_item::Int32, "m_target" },
    });
    return fields;
}

TestPushNotificationRequest TestPushNotificationRequest::fromArgs(const ArgList& args)
{
    return fields().read(args);
}

ArgList TestPushNotificationRequest::toArgs() const
{
    return fields().toArgs(*this);
}

QString TestPushNotificationRequest::toString() const
{
    ToStringBuilder builder(QString::fromLatin1(NetworkMessageType::literalName(kType)));
    builder.add(QStringLiteral("isNull"), isNull());
    builder.add(QStringLiteral("requestId"), QString::number(requestId()));
    switch (m_target) {
    case SenderOnly:
        builder.add(QStringLiteral("target"), "SenderOnly");
        break;
    case AllUsers:
        builder.add(QStringLiteral("target"), "AllUsers");
        break;
    default:
        builder.add(QStringLiteral("target"), "Unknown");
        break;
    }
    return builder.toString();
}

} // namespace client_server_protocol
