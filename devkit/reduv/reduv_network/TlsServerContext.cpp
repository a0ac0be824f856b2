#include "TlsServerContext.h"

#include "OpenSslCertificateHolder.h"

#include <QSslCertificate>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace reduv_network_impl {

namespace {

// The TLS 1.2 suites offered, in the server's order of preference.
constexpr const char* kTls12CipherList
    = "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
      "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256";

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct EvpPkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct SslCtxFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

std::unique_ptr<X509, X509Free> toOpenSsl(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &data, long(der.size())));
}

std::unique_ptr<EVP_PKEY, EvpPkeyFree> toOpenSsl(const QSslKey& key)
{
    if (key.algorithm() == QSsl::Opaque) {
        auto* handle = static_cast<EVP_PKEY*>(key.handle());
        if (handle == nullptr || EVP_PKEY_up_ref(handle) != 1) {
            return nullptr;
        }
        return std::unique_ptr<EVP_PKEY, EvpPkeyFree>(handle);
    }
    const QByteArray pem = key.toPem();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (bio == nullptr) {
        return nullptr;
    }
    std::unique_ptr<EVP_PKEY, EvpPkeyFree> parsed(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return parsed;
}

} // namespace

} // namespace reduv_network_impl

TlsServerContext::TlsServerContext(SSL_CTX* context)
    : m_context(context)
{
}

TlsServerContext::~TlsServerContext()
{
    SSL_CTX_free(m_context);
}

std::shared_ptr<const TlsServerContext> TlsServerContext::create(
    const QSslCertificate& certificate, const QSslKey& key, QString* error)
{
    using namespace reduv_network_impl;
    const auto fail = [error](const QString& what) {
        if (error != nullptr) {
            *error = (QStringList { what } + OpenSslCertificateHolder::lastErrorText()).join(QStringLiteral("; "));
        } else {
            OpenSslCertificateHolder::lastErrorText();
        }
        return nullptr;
    };
    const auto x509 = toOpenSsl(certificate);
    if (x509 == nullptr) {
        return fail(QStringLiteral("The certificate does not read."));
    }
    const auto pkey = toOpenSsl(key);
    if (pkey == nullptr) {
        return fail(QStringLiteral("The private key does not read."));
    }
    std::unique_ptr<SSL_CTX, SslCtxFree> context(SSL_CTX_new(TLS_server_method()));
    if (context == nullptr) {
        return fail(QStringLiteral("No TLS context."));
    }
    SSL_CTX* ctx = context.get();
    if (SSL_CTX_use_certificate(ctx, x509.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, pkey.get()) != 1
        || SSL_CTX_check_private_key(ctx) != 1) {
        return fail(QStringLiteral("The private key does not belong to the certificate."));
    }
    // The protocols Qt's secure default allows.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // TLS 1.2 with forward secrecy and authenticated encryption only: no plain RSA key exchange,
    // no CBC. ECDSA for an EC certificate, RSA for the RSA one the server makes; TLS 1.3 keeps
    // OpenSSL's suites, which all are such.
    if (SSL_CTX_set_cipher_list(ctx, kTls12CipherList) != 1) {
        return fail(QStringLiteral("No TLS 1.2 cipher suite."));
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // Idle connections give their record buffers back; writes go out a record at a time from
    // a buffer that may move between retries.
    SSL_CTX_set_mode(
        ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A peer that closes without a close_notify simply ends the stream.
    // The server's order of suites decides, not the client's.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Resumption rides on stateless tickets alone: a session cache would hold an entry per
    // login for minutes.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    static const unsigned char sessionIdContext[] = "pelgar";
    SSL_CTX_set_session_id_context(ctx, sessionIdContext, sizeof(sessionIdContext) - 1);
    return std::shared_ptr<const TlsServerContext>(new TlsServerContext(context.release()));
}
