/*
 * Returns the SMTP options as one record item next to the outcome kept by Response.
 */
#include "SmtpServerOptionsResponse.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

SmtpServerOptionsResponse::SmtpServerOptionsResponse()
    : Response(kType)
{
}

SmtpServerOptionsResponse::SmtpServerOptionsResponse(
    qint32 requestId, const ResponseError& error, const SmtpServerOptions& smtpServerOptions)
    : Response(kType, requestId, error)
    , m_smtpServerOptions(smtpServerOptions)
{
}

const MessageFields<SmtpServerOptionsResponse>& SmtpServerOptionsResponse::fields()
{
    using R = SmtpServerOptionsResponse;
    using client_server_protocol_impl::OptionRecordItem;
    // The record goes through OptionRecordItem, so damaged bytes fail the response rather than
    // pass for null options, which an administrator could take for the real state and save back.
    // Empty bytes do read as null.
    static const MessageFields<R> fields({
        { &R::m_smtpServerOptions, OptionRecordItem<SmtpServerOptions> {}, "m_smtpServerOptions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SmtpServerOptionsResponse)

} // namespace client_server_protocol
