/*
 * Reports a test email's result through a single text item instead of the usual response error.
 */
#include "SendTestEmailResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SendTestEmailResponse::SendTestEmailResponse()
    : Response(kType)
{
}

// The base gets a default ResponseError, so a failure shows only in m_errorText.
SendTestEmailResponse::SendTestEmailResponse(qint32 requestId, const QString& errorText)
    : Response(kType, requestId, ResponseError())
    , m_errorText(errorText)
{
}

const MessageFields<SendTestEmailResponse>& SendTestEmailResponse::fields()
{
    using R = SendTestEmailResponse;
    // With no error item, the text is what travels.
    static const MessageFields<R> fields(
        {
            { &R::m_errorText, arg_item::String, "m_errorText" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SendTestEmailResponse)

} // namespace client_server_protocol
