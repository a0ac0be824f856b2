/*
 * Builds the request that pairs a user name with an e-mail address, and describes both as strings
 * in a shared table.
 */
#include "SendEmailAddressVerificationCodeRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SendEmailAddressVerificationCodeRequest::SendEmailAddressVerificationCodeRequest()
    : Request(kType)
{
}

// Both texts are QStrings, so swapped arguments would compile and put the address in the place of
// the name. Neither is checked here; an empty text is stored as it is.
SendEmailAddressVerificationCodeRequest::SendEmailAddressVerificationCodeRequest(
    qint32 requestId, const QString& userName, const QString& emailAddress)
    : Request(kType, requestId)
    , m_userName(userName)
    , m_emailAddress(emailAddress)
{
}

const MessageFields<SendEmailAddressVerificationCodeRequest>& SendEmailAddressVerificationCodeRequest::fields()
{
    using R = SendEmailAddressVerificationCodeRequest;
    static const MessageFields<R> fields({
        { &R::m_userName, arg_item::String, "m_userName" },
        { &R::m_emailAddress, arg_item::String, "m_emailAddress" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SendEmailAddressVerificationCodeRequest)

} // namespace client_server_protocol
