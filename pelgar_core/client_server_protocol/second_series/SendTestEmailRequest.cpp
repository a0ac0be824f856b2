/*
 * Defines a request with one text item, the recipient's address, read and written through its
 * field table.
 */
#include "SendTestEmailRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SendTestEmailRequest::SendTestEmailRequest()
    : Request(kType)
{
}

const MessageFields<SendTestEmailRequest>& SendTestEmailRequest::fields()
{
    using R = SendTestEmailRequest;
    // The null flag is left out of the printed text.
    static const MessageFields<R> fields(
        {
            { &R::m_recipientEmailAddress, arg_item::String, "m_recipientEmailAddress" },
        },
        { .printsNullFlag = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SendTestEmailRequest)

} // namespace client_server_protocol
