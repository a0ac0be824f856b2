#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A server certificate with its private key; null when either could not be made.
class SslCertificateAndKey {
public:
    SslCertificateAndKey() = default;
    SslCertificateAndKey(const QSslCertificate& certificate, const QSslKey& key);

    bool isNull() const { return m_isNull; }
    QSslCertificate certificate() const { return m_certificate; }
    QSslKey key() const { return m_key; }

    bool operator==(const SslCertificateAndKey& other) const;
    bool operator!=(const SslCertificateAndKey& other) const { return !(*this == other); }

private:
    bool m_isNull = true;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
