#include "ServerSslOptions.h"

#include "ArgReader.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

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
    static const ServerSslOptions options(false, QString(), QString(), QString());
    return options;
}

QByteArray ServerSslOptions::toByteArray() const
{
    ArgList list;
    list.appendBool(m_isUseCaCertificateForSsl);
    list.appendString(m_caCertificateInPem);
    list.appendString(m_caCertificatePrivateKey);
    list.appendString(m_privateKeyPassword);
    return list.toByteArray();
}

ServerSslOptions ServerSslOptions::fromByteArray(const QByteArray& bytes)
{
    ArgReader reader(bytes);
    const bool isUseCaCertificateForSsl = reader.readBool();
    const QString caCertificateInPem = reader.readString();
    const QString caCertificatePrivateKey = reader.readString();
    const QString privateKeyPassword = reader.readString();
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        return ServerSslOptions();
    }
    return ServerSslOptions(isUseCaCertificateForSsl, caCertificateInPem, caCertificatePrivateKey, privateKeyPassword);
}

QString ServerSslOptions::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME)
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_isUseCaCertificateForSsl"), m_isUseCaCertificateForSsl)
        .add(QStringLiteral("m_caCertificateInPem"), m_caCertificateInPem)
        .add(QStringLiteral("m_caCertificatePrivateKey.size()"), QString::number(m_caCertificatePrivateKey.size()))
        .add(QStringLiteral("m_privateKeyPassword.size()"), QString::number(m_privateKeyPassword.size()))
        .toString();
}
