/*
 * Makes a new EC key with its certificate; a failed generation marks the running test as failed
 * without ending it.
 */
#include "TestCertificates.h"

#include "OpenSslCertificateHolder.h"

#include <gtest/gtest.h>

namespace test_certificates {

SslCertificateAndKey newEcPair()
{
    OpenSslCertificateHolder holder;
    EXPECT_TRUE(holder.generate(QSsl::Ec));
    QSslCertificate certificate;
    QSslKey key;
    holder.toQt(&certificate, &key);
    return SslCertificateAndKey(certificate, key);
}

} // namespace test_certificates
