#include "SslErrorUtil.h"

#include <QStringList>

namespace {

// Spelled as Qt 6 declares them, "OcspSigRequred" included.
const char* const kNames[] = {
    "NoError",
    "UnableToGetIssuerCertificate",
    "UnableToDecryptCertificateSignature",
    "UnableToDecodeIssuerPublicKey",
    "CertificateSignatureFailed",
    "CertificateNotYetValid",
    "CertificateExpired",
    "InvalidNotBeforeField",
    "InvalidNotAfterField",
    "SelfSignedCertificate",
    "SelfSignedCertificateInChain",
    "UnableToGetLocalIssuerCertificate",
    "UnableToVerifyFirstCertificate",
    "CertificateRevoked",
    "InvalidCaCertificate",
    "PathLengthExceeded",
    "InvalidPurpose",
    "CertificateUntrusted",
    "CertificateRejected",
    "SubjectIssuerMismatch",
    "AuthorityIssuerSerialNumberMismatch",
    "NoPeerCertificate",
    "HostNameMismatch",
    "NoSslSupport",
    "CertificateBlacklisted",
    "CertificateStatusUnknown",
    "OcspNoResponseFound",
    "OcspMalformedRequest",
    "OcspMalformedResponse",
    "OcspInternalError",
    "OcspTryLater",
    "OcspSigRequred",
    "OcspUnauthorized",
    "OcspResponseCannotBeTrusted",
    "OcspResponseCertIdUnknown",
    "OcspResponseExpired",
    "OcspStatusUnknown",
};

}  // namespace

QString SslErrorUtil::sslErrorName(QSslError::SslError error)
{
    const int code = int(error);
    if (code == -1) {
        return QStringLiteral("UnspecifiedError");
    }
    if (code >= 0 && code < int(std::size(kNames))) {
        return QString::fromLatin1(kNames[code]);
    }
    return QString::number(code);
}

QString SslErrorUtil::toString(const QSslError& error)
{
    return QStringLiteral("QSslError[error=") + sslErrorName(error.error()) + QStringLiteral(", errorString=")
        + error.errorString() + QLatin1Char(']');
}

QString SslErrorUtil::toString(const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& error : errors) {
        texts << toString(error);
    }
    return QLatin1Char('{') + texts.join(QStringLiteral(", ")) + QLatin1Char('}');
}
