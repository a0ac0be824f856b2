#pragma once

#include <QString>

#include <memory>

#include <openssl/types.h>

class QSslCertificate;
class QSslKey;

// The server side of TLS for every accepted connection: one OpenSSL context per certificate,
// its key parsed once, shared by all sockets and threads. Sharing it lets a ticket the server
// issued on one connection be accepted on the next. No client certificate is asked for and no
// CA list is kept: the server verifies no client.
class TlsServerContext {
public:
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    // Null, with the reason in error when given, when the pair does not make a usable context.
    static std::shared_ptr<const TlsServerContext> create(
        const QSslCertificate& certificate, const QSslKey& key, QString* error = nullptr);

    SSL_CTX* handle() const { return m_context; }

private:
    explicit TlsServerContext(SSL_CTX* context);

    SSL_CTX* const m_context;
};
