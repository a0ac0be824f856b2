#include "SslErrorUtil.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(SslErrorUtilTest, NamesFollowQt)
{
    const struct {
        int code;
        const char* name;
    } cases[] = {
        { 0, "NoError" },
        { 9, "SelfSignedCertificate" },
        { 22, "HostNameMismatch" },
        { 31, "OcspSigRequred" },
        { 36, "OcspStatusUnknown" },
        { -1, "UnspecifiedError" },
        { 37, "37" },
        { -2, "-2" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SslErrorUtil::sslErrorName(QSslError::SslError(c.code)), QString::fromLatin1(c.name)) << c.code;
    }
}

TEST(SslErrorUtilTest, ErrorAndListTexts)
{
    const QSslError expired(QSslError::CertificateExpired);
    const QString one
        = QStringLiteral("QSslError[error=CertificateExpired, errorString=") + expired.errorString() + "]";
    EXPECT_EQ(SslErrorUtil::toString(expired), one);
    const QSslError mismatch(QSslError::HostNameMismatch);
    EXPECT_EQ(SslErrorUtil::toString(QList<QSslError> { expired, mismatch }),
        "{" + one + ", " + SslErrorUtil::toString(mismatch) + "}");
    EXPECT_EQ(SslErrorUtil::toString(QList<QSslError> {}), QStringLiteral("{}"));
}

} // namespace
