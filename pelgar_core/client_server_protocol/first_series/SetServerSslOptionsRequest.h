#pragma once

#include "Request.h"
#include "ServerSslOptions.h"

namespace client_server_protocol {

// Replaces the stored TLS options of the listener by the record it carries. Record bytes that do not decode
// fail the request; empty ones read as the null record. Its text has no null flag.
class SetServerSslOptionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetServerSslOptionsRequest)

    SetServerSslOptionsRequest();
    SetServerSslOptionsRequest(
        qint32 requestId, const ServerSslOptions& serverSslOptions, bool changePrivateKeyPassword);

    const ServerSslOptions& serverSslOptions() const { return m_serverSslOptions; }
    bool changePrivateKeyPassword() const { return m_changePrivateKeyPassword; }

private:
    ServerSslOptions m_serverSslOptions;
    // Whether the record's key password replaces the stored one; otherwise it is ignored.
    bool m_changePrivateKeyPassword = false;
};

} // namespace client_server_protocol
