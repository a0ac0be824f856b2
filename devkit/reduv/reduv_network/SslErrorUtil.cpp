/*
 * Formats Qt's TLS errors as text. The three functions build on each other: a list is made of
 * single errors, and a single error combines the name of its code with Qt's own description. The
 * name comes from a fixed table and is the same in every language, while the description is Qt's
 * text and may be translated, so the name is the part to search for.
 */
#include "SslErrorUtil.h"

#include "EnumerationTable.h"

#include <QStringList>

QString SslErrorUtil::sslErrorName(QSslError::SslError error)
{
    // Spelled as Qt 6 declares them, "OcspSigRequred" included. Any other code prints as its
    // number, silently: Qt may add codes.
    static const EnumerationTable table("SslErrorUtil",
        {
            { QSslError::UnspecifiedError, "UnspecifiedError" },
            { QSslError::NoError, "NoError" },
            { QSslError::UnableToGetIssuerCertificate, "UnableToGetIssuerCertificate" },
            { QSslError::UnableToDecryptCertificateSignature, "UnableToDecryptCertificateSignature" },
            { QSslError::UnableToDecodeIssuerPublicKey, "UnableToDecodeIssuerPublicKey" },
            { QSslError::CertificateSignatureFailed, "CertificateSignatureFailed" },
            { QSslError::CertificateNotYetValid, "CertificateNotYetValid" },
            { QSslError::CertificateExpired, "CertificateExpired" },
            { QSslError::InvalidNotBeforeField, "InvalidNotBeforeField" },
            { QSslError::InvalidNotAfterField, "InvalidNotAfterField" },
            { QSslError::SelfSignedCertificate, "SelfSignedCertificate" },
            { QSslError::SelfSignedCertificateInChain, "SelfSignedCertificateInChain" },
            { QSslError::UnableToGetLocalIssuerCertificate, "UnableToGetLocalIssuerCertificate" },
            { QSslError::UnableToVerifyFirstCertificate, "UnableToVerifyFirstCertificate" },
            { QSslError::CertificateRevoked, "CertificateRevoked" },
            { QSslError::InvalidCaCertificate, "InvalidCaCertificate" },
            { QSslError::PathLengthExceeded, "PathLengthExceeded" },
            { QSslError::InvalidPurpose, "InvalidPurpose" },
            { QSslError::CertificateUntrusted, "CertificateUntrusted" },
            { QSslError::CertificateRejected, "CertificateRejected" },
            { QSslError::SubjectIssuerMismatch, "SubjectIssuerMismatch" },
            { QSslError::AuthorityIssuerSerialNumberMismatch, "AuthorityIssuerSerialNumberMismatch" },
            { QSslError::NoPeerCertificate, "NoPeerCertificate" },
            { QSslError::HostNameMismatch, "HostNameMismatch" },
            { QSslError::NoSslSupport, "NoSslSupport" },
            { QSslError::CertificateBlacklisted, "CertificateBlacklisted" },
            { QSslError::CertificateStatusUnknown, "CertificateStatusUnknown" },
            { QSslError::OcspNoResponseFound, "OcspNoResponseFound" },
            { QSslError::OcspMalformedRequest, "OcspMalformedRequest" },
            { QSslError::OcspMalformedResponse, "OcspMalformedResponse" },
            { QSslError::OcspInternalError, "OcspInternalError" },
            { QSslError::OcspTryLater, "OcspTryLater" },
            { QSslError::OcspSigRequred, "OcspSigRequred" },
            { QSslError::OcspUnauthorized, "OcspUnauthorized" },
            { QSslError::OcspResponseCannotBeTrusted, "OcspResponseCannotBeTrusted" },
            { QSslError::OcspResponseCertIdUnknown, "OcspResponseCertIdUnknown" },
            { QSslError::OcspResponseExpired, "OcspResponseExpired" },
            { QSslError::OcspStatusUnknown, "OcspStatusUnknown" },
        },
        QSslError::UnspecifiedError, EnumerationTable::kUnexpectedValue, nullptr);
    // The table is static, so it is built on the first call, under the language's thread-safe
    // initialisation, and shared by later ones. It is keyed by integer, hence the cast. Codes are
    // matched by value, so a new entry can go anywhere in the list.
    return table.name(int(error));
}

// A host name error gives "QSslError[error=HostNameMismatch, errorString=...]", with Qt's
// description in place of the dots. That description is inserted as it is, without quoting, so a
// comma or bracket in it is not marked off from the surrounding format.
QString SslErrorUtil::toString(const QSslError& error)
{
    return QStringLiteral("QSslError[error=") + sslErrorName(error.error()) + QStringLiteral(", errorString=")
        + error.errorString() + QLatin1Char(']');
}

// Keeps the order of the list and repeats duplicates. No errors give "{}", one gives
// "{QSslError[...]}", and two are separated by a comma and a space inside the same braces.
QString SslErrorUtil::toString(const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& error : errors) {
        texts << toString(error);
    }
    return QLatin1Char('{') + texts.join(QStringLiteral(", ")) + QLatin1Char('}');
}
