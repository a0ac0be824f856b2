#pragma once

#include <QByteArray>

#include "SslCertificateAndKey.h"

#include <QStringList>

// Failures are not logged here: the caller gets the null value and, when it passes a list,
// OpenSSL's error lines, and decides what to log.
class SslCertificateGenerator {
public:
    SslCertificateGenerator() = delete;

    // Null also when the key does not belong to the certificate.
    static SslCertificateAndKey createFromPem(const QByteArray& certificatePem, const QByteArray& privateKeyPem,
        const QByteArray& passPhrase, QStringList* errors = nullptr);
    // A new RSA 4096 key with a self-signed certificate.
    static SslCertificateAndKey createSelfSigned(QStringList* errors = nullptr);
};
