#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QtNumeric>

namespace push_notification_sender_impl {

// The access token of one push service as the push-token service issued it.
struct PushAccessToken {
    bool isNull = true;
    QByteArray accessToken;
    QDateTime expirationTime;

    // Whether it is missing, has no valid expiration time, or expires within the margin of the
    // given moment (milliseconds since the epoch, UTC), for a token is fetched again then.
    bool isExpiringAt(qint64 nowMs, qint64 marginSeconds) const
    {
        if (isNull || !expirationTime.isValid()) {
            return true;
        }
        // Compared without taking the time left, which an expiration ages away (the service
        // may send any number) would overflow.
        qint64 renewalMs = 0;
        if (qMulOverflow(marginSeconds, qint64(1000), &renewalMs) || qAddOverflow(nowMs, renewalMs, &renewalMs)) {
            return marginSeconds > 0;
        }
        return expirationTime.toMSecsSinceEpoch() < renewalMs;
    }
};

} // namespace push_notification_sender_impl
