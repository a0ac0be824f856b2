/*
 * Carries the TLS option record and a flag for its key password, and checks the flag by hand
 * before the table reads the arguments.
 */
#include "SetServerSslOptionsRequest.h"

#include "LogRateLimiter.h"
#include "MessageFields.h"
#include "ServerAdministrationItems.h"

#include <QDebug>

namespace client_server_protocol {

SetServerSslOptionsRequest::SetServerSslOptionsRequest()
    : Request(kType)
{
}

SetServerSslOptionsRequest::SetServerSslOptionsRequest(
    qint32 requestId, const ServerSslOptions& serverSslOptions, bool changePrivateKeyPassword)
    : Request(kType, requestId)
    , m_serverSslOptions(serverSslOptions)
    , m_changePrivateKeyPassword(changePrivateKeyPassword)
{
}

const MessageFields<SetServerSslOptionsRequest>& SetServerSslOptionsRequest::fields()
{
    using R = SetServerSslOptionsRequest;
    using client_server_protocol_impl::OptionRecordItem;
    // The record is argument 1 and the flag argument 2, after the request id at 0. fromArgs()
    // relies on that position.
    static const MessageFields<R> fields(
        {
            { &R::m_serverSslOptions, OptionRecordItem<ServerSslOptions> {}, "m_serverSslOptions.toString()" },
            { &R::m_changePrivateKeyPassword, arg_item::Bool, "m_changePrivateKeyPassword" },
        },
        { .printsNullFlag = false });
    return fields;
}

SetServerSslOptionsRequest SetServerSslOptionsRequest::fromArgs(const ArgList& args)
{
    // Without its flag the request is refused before its record is decoded.
    bool changePrivateKeyPassword = false;
    // This value only proves that the flag is there; fields().read() reads it again into the
    // message.
    if (!args.getBool(2, &changePrivateKeyPassword)) {
        REDUV_LIMITED_CRITICAL() << "Wrong args:" << args.toLogString();
        // The caller gets a default-built request, not an exception.
        return SetServerSslOptionsRequest();
    }
    return fields().read(args);
}

// Only the writers come from the macro, since fromArgs() is written out above.
PELGAR_NETWORK_MESSAGE_WRITERS(SetServerSslOptionsRequest)

} // namespace client_server_protocol
