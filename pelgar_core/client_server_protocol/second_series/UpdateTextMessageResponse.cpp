/*
 * Reports the result of a message update through two constructors, one for success and one for
 * failure.
 */
#include "UpdateTextMessageResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

UpdateTextMessageResponse::UpdateTextMessageResponse()
    : Response(kType)
{
}

UpdateTextMessageResponse::UpdateTextMessageResponse(qint32 requestId, qint64 updatedTextMessageId)
    : Response(kType, requestId, ResponseError())
    , m_updatedTextMessageId(updatedTextMessageId)
{
}

// Leaves the id at its initial -1, so a failure never carries a usable message id.
UpdateTextMessageResponse::UpdateTextMessageResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<UpdateTextMessageResponse>& UpdateTextMessageResponse::fields()
{
    using R = UpdateTextMessageResponse;
    // The error item is kept, so a receiver can tell the two outcomes apart by it.
    static const MessageFields<R> fields({
        { &R::m_updatedTextMessageId, arg_item::Int64, "m_updatedTextMessageId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UpdateTextMessageResponse)

} // namespace client_server_protocol
