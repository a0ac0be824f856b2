#pragma once

#include <QByteArray>
#include <QSsl>
#include <QStringList>

#include <openssl/types.h>

class QSslCertificate;
class QSslKey;

// Owns one OpenSSL certificate and key pair while they are read or made, and frees them
// on every path. Each filling operation runs only on an empty holder.
class OpenSslCertificateHolder {
public:
    OpenSslCertificateHolder() = default;
    ~OpenSslCertificateHolder();
    OpenSslCertificateHolder(const OpenSslCertificateHolder&) = delete;
    OpenSslCertificateHolder& operator=(const OpenSslCertificateHolder&) = delete;

    // True only when both parse and the key belongs to the certificate; an empty pass phrase
    // means an unencrypted key.
    bool fromPem(const QByteArray& certificatePem, const QByteArray& keyPem, const QByteArray& passPhrase);
    // A new RSA 4096 or EC secp384r1 key pair with a self-signed certificate for it.
    bool generate(QSsl::KeyAlgorithm algorithm);
    // Leaves both outputs unchanged unless the holder has a certificate and a key.
    void toQt(QSslCertificate* certificate, QSslKey* key) const;

    // Empties the calling thread's OpenSSL error queue into lines.
    static QStringList lastErrorText();

private:
    bool isEmpty() const { return m_certificate == nullptr && m_key == nullptr; }

    X509* m_certificate = nullptr;
    EVP_PKEY* m_key = nullptr;
};
