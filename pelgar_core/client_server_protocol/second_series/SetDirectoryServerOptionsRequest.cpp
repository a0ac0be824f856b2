/*
 * Sends a full directory options record together with a flag about its administrator password.
 */
#include "SetDirectoryServerOptionsRequest.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

SetDirectoryServerOptionsRequest::SetDirectoryServerOptionsRequest()
    : Request(kType)
{
}

const MessageFields<SetDirectoryServerOptionsRequest>& SetDirectoryServerOptionsRequest::fields()
{
    using R = SetDirectoryServerOptionsRequest;
    // The record is one byte array item and the flag a separate one after it. Non-empty bytes that
    // give a null record fail the request before the flag counts.
    static const MessageFields<R> fields(
        {
            { &R::m_directoryServerOptions, client_server_protocol_impl::OptionRecordItem<DirectoryServerOptions> {},
                "m_directoryServerOptions.toString()" },
            { &R::m_changeAdminPassword, arg_item::Bool, "m_changeAdminPassword" },
        },
        { .printsNullFlag = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetDirectoryServerOptionsRequest)

} // namespace client_server_protocol
