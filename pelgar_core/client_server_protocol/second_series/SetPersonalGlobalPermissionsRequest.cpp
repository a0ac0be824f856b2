/*
 * Carries one user's permission record and the plain answer to it. Reading takes two passes: the
 * table fills the request, then the raw record bytes are searched for undefined state numbers.
 */
#include "SetPersonalGlobalPermissionsRequest.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

SetPersonalGlobalPermissionsRequest::SetPersonalGlobalPermissionsRequest()
    : Request(kType)
{
}

const MessageFields<SetPersonalGlobalPermissionsRequest>& SetPersonalGlobalPermissionsRequest::fields()
{
    using R = SetPersonalGlobalPermissionsRequest;
    using client_server_protocol_impl::checkedRecordItem;
    // m_hasUndefinedPermissionState is not listed because it is worked out on reading and is not
    // sent.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_personalGlobalPermissions, checkedRecordItem<GlobalPermissions>,
                "m_personalGlobalPermissions.toString()" },
        },
        { .printsRequestId = false });
    return fields;
}

SetPersonalGlobalPermissionsRequest SetPersonalGlobalPermissionsRequest::fromArgs(const ArgList& args)
{
    SetPersonalGlobalPermissionsRequest request = fields().read(args);
    QByteArray record;
    // Position 2 is the record, after the user id at 1; a field added before it must move this
    // number. A request that came back null skips the check.
    if (!request.isNull() && args.getByteArray(2, &record)) {
        // The parsed record already holds Inherited in such places, so only the raw bytes can show
        // it.
        request.m_hasUndefinedPermissionState = client_server_protocol_impl::hasUndefinedPermissionState(record);
    }
    return request;
}

PELGAR_NETWORK_MESSAGE_WRITERS(SetPersonalGlobalPermissionsRequest)

SetPersonalGlobalPermissionsResponse::SetPersonalGlobalPermissionsResponse()
    : Response(kType)
{
}

SetPersonalGlobalPermissionsResponse::SetPersonalGlobalPermissionsResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetPersonalGlobalPermissionsResponse>& SetPersonalGlobalPermissionsResponse::fields()
{
    using R = SetPersonalGlobalPermissionsResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetPersonalGlobalPermissionsResponse)

} // namespace client_server_protocol
