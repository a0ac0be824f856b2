/*
 * Sends a user name, an e-mail address and the code to be checked against them, as three strings
 * in that order.
 */
#include "CheckEmailAddressVerificationCodeRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

CheckEmailAddressVerificationCodeRequest::CheckEmailAddressVerificationCodeRequest()
    : Request(kType)
{
}

CheckEmailAddressVerificationCodeRequest::CheckEmailAddressVerificationCodeRequest(
    qint32 requestId, const QString& userName, const QString& emailAddress, const QString& verificationCode)
    : Request(kType, requestId)
    , m_userName(userName)
    , m_emailAddress(emailAddress)
    , m_verificationCode(verificationCode)
{
}

const MessageFields<CheckEmailAddressVerificationCodeRequest>& CheckEmailAddressVerificationCodeRequest::fields()
{
    using R = CheckEmailAddressVerificationCodeRequest;
    // The code is printed as its length, so a six-character code shows as 6 and stays out of the
    // logs. A new entry that holds a secret needs field_text::size or field_text::hidden as well,
    // since the plain form prints the value.
    static const MessageFields<R> fields({
        { &R::m_userName, arg_item::String, "m_userName" },
        { &R::m_emailAddress, arg_item::String, "m_emailAddress" },
        { &R::m_verificationCode, arg_item::String, "m_verificationCode.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CheckEmailAddressVerificationCodeRequest)

} // namespace client_server_protocol
