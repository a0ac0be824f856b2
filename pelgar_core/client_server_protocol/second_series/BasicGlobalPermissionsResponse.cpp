/*
 * Builds the answer that carries the server's basic global permissions and describes its one field
 * for the shared message code. This answer has no refusal form: the value constructor always
 * passes an empty ResponseError, and the field table leaves the error item out.
 */
#include "BasicGlobalPermissionsResponse.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

BasicGlobalPermissionsResponse::BasicGlobalPermissionsResponse()
    : Response(kType)
{
}

BasicGlobalPermissionsResponse::BasicGlobalPermissionsResponse(
    qint32 requestId, const GlobalPermissions& basicGlobalPermissions)
    : Response(kType, requestId, ResponseError())
    , m_basicGlobalPermissions(basicGlobalPermissions)
{
}

const MessageFields<BasicGlobalPermissionsResponse>& BasicGlobalPermissionsResponse::fields()
{
    using R = BasicGlobalPermissionsResponse;
    using client_server_protocol_impl::checkedRecordItem;
    // Built on the first call and shared by all instances, since it holds a pointer to the member
    // rather than a value.
    static const MessageFields<R> fields(
        {
            { &R::m_basicGlobalPermissions, checkedRecordItem<GlobalPermissions>,
                "m_basicGlobalPermissions.toString()" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(BasicGlobalPermissionsResponse)

} // namespace client_server_protocol
