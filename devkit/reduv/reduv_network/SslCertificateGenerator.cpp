/*
 * Turns PEM text or a freshly generated key into a Qt certificate and key pair. Both entry points
 * clear the caller's error list, fill a local OpenSslCertificateHolder and pass it to convert, or
 * to failure when filling it did not work. The holder frees the OpenSSL objects on return, as the
 * result carries Qt's own copies.
 */
#include "SslCertificateGenerator.h"

#include "OpenSslCertificateHolder.h"

#include <QStringList>

namespace {

SslCertificateAndKey convert(const OpenSslCertificateHolder& holder, QStringList* errors)
{
    QSslCertificate certificate;
    QSslKey key;
    // On failure toQt leaves both objects null, so the check below catches a failed export as well
    // as an unsupported key.
    holder.toQt(&certificate, &key);
    // A key type Qt cannot hold (Ed25519, for instance) would make a listener whose every handshake fails.
    if (certificate.isNull() || key.isNull()) {
        if (errors != nullptr) {
            *errors << OpenSslCertificateHolder::lastErrorText()
                    << QStringLiteral("The certificate or its key is not supported by the TLS backend.");
        }
        return SslCertificateAndKey();
    }
    return SslCertificateAndKey(certificate, key);
}

SslCertificateAndKey failure(QStringList* errors)
{
    // Fetched even when the caller passed no list, because fetching also empties the thread's
    // error queue.
    const QStringList lines = OpenSslCertificateHolder::lastErrorText();
    if (errors != nullptr) {
        *errors = lines;
    }
    return SslCertificateAndKey();
}

} // namespace

SslCertificateAndKey SslCertificateGenerator::createFromPem(const QByteArray& certificatePem,
    const QByteArray& privateKeyPem, const QByteArray& passPhrase, QStringList* errors)
{
    if (errors != nullptr) {
        errors->clear();
    }
    OpenSslCertificateHolder holder;
    if (!holder.fromPem(certificatePem, privateKeyPem, passPhrase)) {
        return failure(errors);
    }
    return convert(holder, errors);
}

SslCertificateAndKey SslCertificateGenerator::createSelfSigned(QStringList* errors)
{
    if (errors != nullptr) {
        errors->clear();
    }
    OpenSslCertificateHolder holder;
    if (!holder.generate(QSsl::Rsa)) {
        return failure(errors);
    }
    return convert(holder, errors);
}
