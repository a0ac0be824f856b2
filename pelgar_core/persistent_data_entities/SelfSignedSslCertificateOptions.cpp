#include "SelfSignedSslCertificateOptions.h"

#include "ArgReader.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

SelfSignedSslCertificateOptions::SelfSignedSslCertificateOptions(
    const QByteArray& caCertificateInPem, const QByteArray& privateKeyInPem)
    : m_isNull(false)
    , m_caCertificateInPem(caCertificateInPem)
    , m_privateKeyInPem(privateKeyInPem)
{
}

QByteArray SelfSignedSslCertificateOptions::toByteArray() const
{
    if (m_isNull) {
        return QByteArray();
    }
    ArgList list;
    list.appendByteArray(m_caCertificateInPem);
    list.appendByteArray(m_privateKeyInPem);
    return list.toByteArray();
}

SelfSignedSslCertificateOptions SelfSignedSslCertificateOptions::fromByteArray(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return SelfSignedSslCertificateOptions();
    }
    ArgReader reader(bytes);
    const QByteArray caCertificateInPem = reader.readByteArray();
    const QByteArray privateKeyInPem = reader.readByteArray();
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        return SelfSignedSslCertificateOptions();
    }
    return SelfSignedSslCertificateOptions(caCertificateInPem, privateKeyInPem);
}

QString SelfSignedSslCertificateOptions::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME)
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_caCertificateInPem.size()"), QString::number(m_caCertificateInPem.size()))
        .add(QStringLiteral("m_privateKeyInPem.size()"), QString::number(m_privateKeyInPem.size()))
        .toString();
}
