/*
 * Carries a whole record of SMTP server options as one argument of the request.
 */
#include "SetSmtpServerOptionsRequest.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

SetSmtpServerOptionsRequest::SetSmtpServerOptionsRequest()
    : Request(kType)
{
}

// The record replaces the stored one entirely, so start from the current options when changing
// just one.
SetSmtpServerOptionsRequest::SetSmtpServerOptionsRequest(qint32 requestId, const SmtpServerOptions& smtpServerOptions)
    : Request(kType, requestId)
    , m_smtpServerOptions(smtpServerOptions)
{
}

const MessageFields<SetSmtpServerOptionsRequest>& SetSmtpServerOptionsRequest::fields()
{
    using R = SetSmtpServerOptionsRequest;
    using client_server_protocol_impl::OptionRecordItem;
    // The record is a single item to the table, which takes its text from toString() and leaves
    // its inner layout to OptionRecordItem.
    static const MessageFields<R> fields(
        {
            { &R::m_smtpServerOptions, OptionRecordItem<SmtpServerOptions> {}, "m_smtpServerOptions.toString()" },
        },
        { .printsNullFlag = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetSmtpServerOptionsRequest)

} // namespace client_server_protocol
