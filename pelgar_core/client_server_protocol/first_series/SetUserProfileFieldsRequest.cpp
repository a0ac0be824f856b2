/*
 * Carries an account id and a full set of profile fields, which travels as a single item after the
 * id.
 */
#include "SetUserProfileFieldsRequest.h"

#include "MessageFields.h"
#include "UserAccountItems.h"

namespace client_server_protocol {

SetUserProfileFieldsRequest::SetUserProfileFieldsRequest()
    : Request(kType)
{
}

SetUserProfileFieldsRequest::SetUserProfileFieldsRequest(
    qint32 requestId, qint64 userId, const UserProperties& userProfileFields)
    : Request(kType, requestId)
    , m_userId(userId)
    , m_userProfileFields(userProfileFields)
{
}

const MessageFields<SetUserProfileFieldsRequest>& SetUserProfileFieldsRequest::fields()
{
    using R = SetUserProfileFieldsRequest;
    using client_server_protocol_impl::userPropertiesItem;
    // The set replaces what is stored, so a sender that changes one field must include the others
    // as well. userPropertiesItem decides how the bytes are read, and its refusal fails the whole
    // request.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_userProfileFields, userPropertiesItem, "m_userProfileFields.toString()" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserProfileFieldsRequest)

} // namespace client_server_protocol
