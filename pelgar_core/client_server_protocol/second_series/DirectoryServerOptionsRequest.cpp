/*
 * Defines a request for the directory server options that has no parameters.
 */
#include "DirectoryServerOptionsRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

DirectoryServerOptionsRequest::DirectoryServerOptionsRequest()
    : Request(kType)
{
}

const MessageFields<DirectoryServerOptionsRequest>& DirectoryServerOptionsRequest::fields()
{
    using R = DirectoryServerOptionsRequest;
    // No rows, because the message type alone says what is wanted.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DirectoryServerOptionsRequest)

} // namespace client_server_protocol
