/*
 * Pairs a certificate with its key; the constructor marks the pair non-null without examining
 * either part.
 */
#include "SslCertificateAndKey.h"

SslCertificateAndKey::SslCertificateAndKey(const QSslCertificate& certificate, const QSslKey& key)
    : m_isNull(false)
    , m_certificate(certificate)
    , m_key(key)
{
}

bool SslCertificateAndKey::operator==(const SslCertificateAndKey& other) const
{
    return m_isNull == other.m_isNull && m_certificate == other.m_certificate && m_key == other.m_key;
}
