/*
 * Answers with the self-registration options as one record item, next to the error that the
 * response base holds. The table's item type does the record's encoding and decoding, so this
 * class has no reading code of its own for it.
 */
#include "UserSelfRegistrationOptionsResponse.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

UserSelfRegistrationOptionsResponse::UserSelfRegistrationOptionsResponse()
    : Response(kType)
{
}

UserSelfRegistrationOptionsResponse::UserSelfRegistrationOptionsResponse(
    qint32 requestId, const ResponseError& error, const UserSelfRegistrationOptions& userSelfRegistrationOptions)
    : Response(kType, requestId, error)
    , m_userSelfRegistrationOptions(userSelfRegistrationOptions)
{
}

const MessageFields<UserSelfRegistrationOptionsResponse>& UserSelfRegistrationOptionsResponse::fields()
{
    using R = UserSelfRegistrationOptionsResponse;
    using client_server_protocol_impl::OptionRecordItem;
    // The item type is a template over the record, and the row prints the record through its own
    // text form.
    static const MessageFields<R> fields({
        { &R::m_userSelfRegistrationOptions, OptionRecordItem<UserSelfRegistrationOptions> {},
            "m_userSelfRegistrationOptions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserSelfRegistrationOptionsResponse)

} // namespace client_server_protocol
