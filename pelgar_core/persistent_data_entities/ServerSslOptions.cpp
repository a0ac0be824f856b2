/*
 * Builds the TLS options record and describes its members once, in a static field table. Writing,
 * reading and printing all go through that table, so they work from the same list of members.
 */
#include "ServerSslOptions.h"

#include "FieldTable.h"

// The result is not null even if every string is empty.
ServerSslOptions::ServerSslOptions(bool isUseCaCertificateForSsl, const QString& caCertificateInPem,
    const QString& caCertificatePrivateKey, const QString& privateKeyPassword)
    : m_isNull(false)
    , m_isUseCaCertificateForSsl(isUseCaCertificateForSsl)
    , m_caCertificateInPem(caCertificateInPem)
    , m_caCertificatePrivateKey(caCertificatePrivateKey)
    , m_privateKeyPassword(privateKeyPassword)
{
}

const ServerSslOptions& ServerSslOptions::defaultOptions()
{
    // Differs from a default-constructed record only in not being null.
    static const ServerSslOptions options(false, QString(), QString(), QString());
    return options;
}

const FieldTable<ServerSslOptions>& ServerSslOptions::fields()
{
    using R = ServerSslOptions;
    // As a static member, fields() may name the private members. The certificate has no size
    // formatter, unlike the key and pass phrase; a new secret member needs field_text::size as
    // well.
    static const FieldTable<R> table("ServerSslOptions",
        {
            { &R::m_isUseCaCertificateForSsl, arg_item::Bool, "m_isUseCaCertificateForSsl" },
            { &R::m_caCertificateInPem, arg_item::String, "m_caCertificateInPem" },
            { &R::m_caCertificatePrivateKey, arg_item::String, "m_caCertificatePrivateKey.size()", field_text::size },
            { &R::m_privateKeyPassword, arg_item::String, "m_privateKeyPassword.size()", field_text::size },
        },
        { .nullFlag = &R::m_isNull, .log = FieldLog::ReaderError });
    return table;
}

QByteArray ServerSslOptions::toByteArray() const
{
    return fields().toByteArray(*this);
}

ServerSslOptions ServerSslOptions::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString ServerSslOptions::toString() const
{
    return fields().toString(*this);
}
