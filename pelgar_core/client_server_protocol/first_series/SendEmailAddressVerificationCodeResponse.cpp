/*
 * Builds the answer to a request for a verification code, with the outcome as a member of its own
 * instead of in the base class's error.
 */
#include "SendEmailAddressVerificationCodeResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SendEmailAddressVerificationCodeResponse::SendEmailAddressVerificationCodeResponse()
    : Response(kType)
{
}

// The base gets an empty ResponseError because it does not travel; a failure has to be given as
// the outcome.
SendEmailAddressVerificationCodeResponse::SendEmailAddressVerificationCodeResponse(qint32 requestId,
    SendEmailAddressVerificationCodeError sendEmailAddressVerificationCodeError, const QString& errorString)
    : Response(kType, requestId, ResponseError())
    , m_sendEmailAddressVerificationCodeError(sendEmailAddressVerificationCodeError)
    , m_errorString(errorString)
{
}

const MessageFields<SendEmailAddressVerificationCodeResponse>& SendEmailAddressVerificationCodeResponse::fields()
{
    using R = SendEmailAddressVerificationCodeResponse;
    // The outcome travels as an 8-bit number. If 9 arrives, the member becomes UnspecifiedError
    // and the flag named here is set, which tells it from a real 8.
    static const MessageFields<R> fields(
        {
            { &R::m_sendEmailAddressVerificationCodeError, arg_item::Int8,
                "m_sendEmailAddressVerificationCodeError.name()",
                field::undefinedFlag(&R::m_isSendEmailAddressVerificationCodeErrorUndefined) },
            { &R::m_errorString, arg_item::String, "m_errorString" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SendEmailAddressVerificationCodeResponse)

} // namespace client_server_protocol
