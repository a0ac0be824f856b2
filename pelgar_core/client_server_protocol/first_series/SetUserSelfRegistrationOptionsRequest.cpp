/*
 * Carries a complete self-registration option record as one item, converted to and from bytes by
 * OptionRecordItem.
 */
#include "SetUserSelfRegistrationOptionsRequest.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

SetUserSelfRegistrationOptionsRequest::SetUserSelfRegistrationOptionsRequest()
    : Request(kType)
{
}

SetUserSelfRegistrationOptionsRequest::SetUserSelfRegistrationOptionsRequest(
    qint32 requestId, const UserSelfRegistrationOptions& userSelfRegistrationOptions)
    : Request(kType, requestId)
    , m_userSelfRegistrationOptions(userSelfRegistrationOptions)
{
}

const MessageFields<SetUserSelfRegistrationOptionsRequest>& SetUserSelfRegistrationOptionsRequest::fields()
{
    using R = SetUserSelfRegistrationOptionsRequest;
    using client_server_protocol_impl::OptionRecordItem;
    // OptionRecordItem returns false when non-empty bytes give a null record, so a damaged record
    // of five bytes fails the request, while zero bytes pass as the null record. A plain ByteArray
    // entry would lose that check and could let damaged bytes overwrite the stored options.
    static const MessageFields<R> fields(
        {
            { &R::m_userSelfRegistrationOptions, OptionRecordItem<UserSelfRegistrationOptions> {},
                "m_userSelfRegistrationOptions.toString()" },
        },
        { .printsNullFlag = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserSelfRegistrationOptionsRequest)

} // namespace client_server_protocol
