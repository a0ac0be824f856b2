/*
 * Checks incoming result numbers and spells stored ones, logging an undefined number and falling
 * back instead of failing.
 */
#include "ResponseErrorCode.h"
#include "LogRateLimiter.h"

#include <QDebug>

namespace client_server_protocol {

ResponseErrorCode ResponseErrorCode::fromInt(int value)
{
    // The int is tested before it is narrowed: 256 cut to a qint8 would be 0, NoError, but here it
    // gives CommonError.
    switch (value) {
    case NoError:
    case CommonError:
    case ClientError:
    case ServerError:
        return ResponseErrorCode(qint8(value));
    default:
        REDUV_LIMITED_CRITICAL() << "Unexpected value:" << value;
        return CommonError;
    }
}

QString ResponseErrorCode::name() const
{
    switch (m_value) {
    case NoError:
        return QStringLiteral("NoError");
    case CommonError:
        return QStringLiteral("CommonError");
    case ClientError:
        return QStringLiteral("ClientError");
    case ServerError:
        return QStringLiteral("ServerError");
    // Reachable because the qint8 constructor accepts any number.
    default: {
        const QString number = QString::number(m_value);
        REDUV_LIMITED_CRITICAL() << "Unexpected m_value:" << number;
        return number;
    }
    }
}

} // namespace client_server_protocol
