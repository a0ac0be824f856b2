/*
 * Tells whether a connection was attached to its session, by a status number instead of the error
 * item that other responses carry.
 */
#include "InitConnectionResponse.h"

#include "LogRateLimiter.h"
#include "MessageFields.h"

#include <QDebug>

namespace client_server_protocol {

InitConnectionResponse::InitConnectionResponse()
    : Response(kType)
{
}

InitConnectionResponse::InitConnectionResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

InitConnectionResponse::InitConnectionResponse(qint32 requestId, Status status)
    : Response(kType, requestId, ResponseError())
    , m_status(status)
{
}

const MessageFields<InitConnectionResponse>& InitConnectionResponse::fields()
{
    using R = InitConnectionResponse;
    // An unknown status does not spoil the answer: it reads as UnknownError.
    const auto statusFromInt = [](qint8 value) {
        // A status added to the enum must be added here too, or it would arrive as UnknownError.
        if (value == Success || value == UserSessionNotFound || value == UnknownError) {
            return Status(value);
        }
        // Logged with a rate limit, because the number comes from the other side and may be
        // repeated often.
        REDUV_LIMITED_CRITICAL() << "Unexpected statusValue:" << int(value);
        return UnknownError;
    };
    // With hasErrorItem false, the status follows the request id directly.
    static const MessageFields<R> fields(
        {
            { &R::m_status, arg_item::Int8, "m_status", field::decodeBy(statusFromInt) },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(InitConnectionResponse)

} // namespace client_server_protocol
