// Any bytes as a reply of the push-token service, which is reached over the internet whatever
// certificate it shows: read without a crash, a failed read leaves the reply as it was, and
// every token read answers whether it is fetched again at any moment of the clock.
#include "FuzzedMessage.h"
#include "impl/PushTokensReply.h"

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

#include <cstdint>
#include <limits>

namespace {

using fuzzed_message::require;

constexpr char kTarget[] = "push_tokens_reply_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QtMessageHandler previousHandler = qInstallMessageHandler(&fuzzed_message::ignoreMessages);
    (void)previousHandler;
    using push_notification_sender_impl::PushAccessToken;
    using push_notification_sender_impl::PushTokensReply;
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));

    PushTokensReply reply;
    if (!PushTokensReply::fromJson(body, &reply)) {
        require(reply.apnsToken.isNull && reply.fcmToken.isNull && reply.serverError.code == 0, kTarget,
            "a refused body changed the reply");
        return 0;
    }
    const qint32 code = reply.serverError.code;
    require((code >= 0 && code <= 5) || code == 100, kTarget, "an error code the service does not define");
    const qint64 moments[] = { 0, QDateTime::currentMSecsSinceEpoch(), std::numeric_limits<qint64>::max() / 2,
        std::numeric_limits<qint64>::min() / 2 };
    for (const PushAccessToken& token : { reply.apnsToken, reply.fcmToken }) {
        for (const qint64 now : moments) {
            const bool isExpiring = token.isExpiringAt(now, 600);
            require(!token.isNull || isExpiring, kTarget, "a missing token is not fetched again");
        }
    }
    return 0;
}
