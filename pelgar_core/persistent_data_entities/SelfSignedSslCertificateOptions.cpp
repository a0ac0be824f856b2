/*
 * Keeps a CA certificate and a private key, both as PEM bytes, and turns the pair to and from
 * bytes and text through one field table.
 */
#include "SelfSignedSslCertificateOptions.h"

#include "FieldTable.h"

// Counts as non-null even when both arrays are empty.
SelfSignedSslCertificateOptions::SelfSignedSslCertificateOptions(
    const QByteArray& caCertificateInPem, const QByteArray& privateKeyInPem)
    : m_isNull(false)
    , m_caCertificateInPem(caCertificateInPem)
    , m_privateKeyInPem(privateKeyInPem)
{
}

const FieldTable<SelfSignedSslCertificateOptions>& SelfSignedSslCertificateOptions::fields()
{
    using R = SelfSignedSslCertificateOptions;
    // Both rows ask for field_text::size, so the text shows lengths and not the private key
    // itself; a further secret field needs the same. The stored bytes do carry the key.
    static const FieldTable<R> table("SelfSignedSslCertificateOptions",
        {
            { &R::m_caCertificateInPem, arg_item::ByteArray, "m_caCertificateInPem.size()", field_text::size },
            { &R::m_privateKeyInPem, arg_item::ByteArray, "m_privateKeyInPem.size()", field_text::size },
        },
        { .nullFlag = &R::m_isNull, .nullAsEmptyBytes = true, .log = FieldLog::ReaderError });
    return table;
}

QByteArray SelfSignedSslCertificateOptions::toByteArray() const
{
    return fields().toByteArray(*this);
}

SelfSignedSslCertificateOptions SelfSignedSslCertificateOptions::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString SelfSignedSslCertificateOptions::toString() const
{
    return fields().toString(*this);
}
