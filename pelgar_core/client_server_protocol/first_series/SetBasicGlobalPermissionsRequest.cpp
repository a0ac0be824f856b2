/*
 * Builds the request that carries a full set of basic global permissions, and describes it as one
 * record item. The item checks the bytes while reading, so the message itself holds no validation.
 */
#include "SetBasicGlobalPermissionsRequest.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

SetBasicGlobalPermissionsRequest::SetBasicGlobalPermissionsRequest()
    : Request(kType)
{
}

SetBasicGlobalPermissionsRequest::SetBasicGlobalPermissionsRequest(
    qint32 requestId, const GlobalPermissions& basicGlobalPermissions)
    : Request(kType, requestId)
    , m_basicGlobalPermissions(basicGlobalPermissions)
{
}

const MessageFields<SetBasicGlobalPermissionsRequest>& SetBasicGlobalPermissionsRequest::fields()
{
    using R = SetBasicGlobalPermissionsRequest;
    using client_server_protocol_impl::checkedRecordItem;
    // checkedRecordItem is chosen by record type and must match the member's type, here
    // GlobalPermissions. The request id is left out of the printed text.
    static const MessageFields<R> fields(
        {
            { &R::m_basicGlobalPermissions, checkedRecordItem<GlobalPermissions>,
                "m_basicGlobalPermissions.toString()" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetBasicGlobalPermissionsRequest)

} // namespace client_server_protocol
