#include "SslCertificateGenerator.h"
#include "OpenSslCertificateHolder.h"
#include "TestCertificates.h"

#include <QDateTime>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A pair whose key type Qt's TLS backend cannot hold.
const char kEd25519Certificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBMDCB46ADAgECAhQImbZg9yEb9dGrqPIQ867URRoq6zAFBgMrZXAwDTELMAkG
A1UEAwwCZWQwIBcNMjYxMjEyMDMyNTE2WhgPMjEyNjExMTgwMzI1MTZaMA0xCzAJ
BgNVBAMMAmVkMCowBQYDK2VwAyEA+gyUZ1Axemi5GWx5aQVXPv4S/LsWoj6ncali
4a+xLxyjUzBRMB0GA1UdDgQWBBSPcSZ+Ov7Mc6UCSlFfTTCAjLPapDAfBgNVHSME
GDAWgBSPcSZ+Ov7Mc6UCSlFfTTCAjLPapDAPBgNVHRMBAf8EBTADAQH/MAUGAytl
cANBAJTdfQyQx9GKB9Jd9UXQGf+eH/gGpsVdwGOPCHAQs2auvtjBHLqXVHSuAUrA
L3ie8NjvA+3ezEEtxmdth39gdwg=
-----END CERTIFICATE-----
)";
const char kEd25519Key[] = R"(-----BEGIN PRIVATE KEY-----
MC4CAQAwBQYDK2VwBCIEIMUaJWUt83kB1aR1NE64mZMXlOpRdk9MzKhee79dOfZr
-----END PRIVATE KEY-----
)";

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

std::unique_ptr<X509, X509Free> parsed(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &data, long(der.size())));
}

class SslCertificateGeneratorTest : public testing::Test {
protected:
    // RSA 4096 generation takes a while; one pair serves the whole suite.
    static void SetUpTestSuite()
    {
        s_before = QDateTime::currentSecsSinceEpoch();
        s_pair = new SslCertificateAndKey(SslCertificateGenerator::createSelfSigned(&s_errors));
        s_after = QDateTime::currentSecsSinceEpoch();
    }
    static void TearDownTestSuite()
    {
        delete s_pair;
        s_pair = nullptr;
    }

    static inline SslCertificateAndKey* s_pair = nullptr;
    static inline QStringList s_errors;
    static inline qint64 s_before = 0;
    static inline qint64 s_after = 0;
};

TEST_F(SslCertificateGeneratorTest, SelfSignedCertificateHasTheFixedProperties)
{
    ASSERT_FALSE(s_pair->isNull());
    EXPECT_TRUE(s_errors.isEmpty());
    const auto x509 = parsed(s_pair->certificate());
    ASSERT_TRUE(x509);
    EXPECT_EQ(X509_get_version(x509.get()), 0); // version 1
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(x509.get())), 1);
    EXPECT_EQ(X509_get_ext_count(x509.get()), 0);
    EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(x509.get())), 0);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x509.get()), X509_get_issuer_name(x509.get())), 0);
    EXPECT_EQ(X509_get_signature_nid(x509.get()), NID_sha384WithRSAEncryption);
    EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(x509.get())), 4096);

    int days = -1;
    int seconds = -1;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(x509.get()), X509_get0_notAfter(x509.get())), 1);
    EXPECT_EQ(days, 1095);
    EXPECT_EQ(seconds, 0);
    const qint64 notBefore = s_pair->certificate().effectiveDate().toSecsSinceEpoch();
    EXPECT_GE(notBefore, s_before);
    EXPECT_LE(notBefore, s_after);

    const QSslKey key = s_pair->key();
    EXPECT_EQ(key.algorithm(), QSsl::Rsa);
    EXPECT_EQ(key.type(), QSsl::PrivateKey);
    EXPECT_EQ(key.length(), 4096);
    EXPECT_EQ(key.toDer(),
        SslCertificateGenerator::createFromPem(s_pair->certificate().toPem(), key.toPem(), "").key().toDer());
}

TEST_F(SslCertificateGeneratorTest, ASecondCertificateHasANewKeyAndTheSameSerial)
{
    const SslCertificateAndKey second = SslCertificateGenerator::createSelfSigned();
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(second.key(), s_pair->key());
    EXPECT_NE(second.certificate(), s_pair->certificate());
    EXPECT_EQ(second.certificate().serialNumber(), s_pair->certificate().serialNumber());
    EXPECT_EQ(second.certificate().serialNumber(), QByteArray("01"));
}

TEST_F(SslCertificateGeneratorTest, LoadsPemPairsWithAndWithoutPassPhrase)
{
    const QByteArray certificatePem = s_pair->certificate().toPem();
    QStringList errors { "stale" };
    EXPECT_EQ(SslCertificateGenerator::createFromPem(certificatePem, s_pair->key().toPem(), "", &errors), *s_pair);
    EXPECT_TRUE(errors.isEmpty());

    const QByteArray encrypted = s_pair->key().toPem("secret");
    ASSERT_TRUE(encrypted.contains("ENCRYPTED"));
    EXPECT_EQ(SslCertificateGenerator::createFromPem(certificatePem, encrypted, "secret", &errors), *s_pair);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SslCertificateGeneratorTest, RefusesUnusablePairsWithErrorLines)
{
    const QByteArray certificatePem = s_pair->certificate().toPem();
    const QByteArray keyPem = s_pair->key().toPem();
    const QByteArray encrypted = s_pair->key().toPem("secret");
    const SslCertificateAndKey other = test_certificates::newEcPair();
    const struct {
        const char* name;
        QByteArray certificate;
        QByteArray key;
        QByteArray passPhrase;
    } cases[] = {
        { "empty key", certificatePem, QByteArray(), QByteArray() },
        { "empty certificate", QByteArray(), keyPem, QByteArray() },
        { "garbage certificate", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", keyPem,
            QByteArray() },
        { "wrong pass phrase", certificatePem, encrypted, "wrong" },
        // Must fail rather than prompt for a pass phrase on the console.
        { "missing pass phrase", certificatePem, encrypted, QByteArray() },
        { "key of another certificate", certificatePem, other.key().toPem(), QByteArray() },
        { "key type the backend cannot hold", kEd25519Certificate, kEd25519Key, QByteArray() },
    };
    for (const auto& c : cases) {
        QStringList errors { "stale" };
        EXPECT_TRUE(SslCertificateGenerator::createFromPem(c.certificate, c.key, c.passPhrase, &errors).isNull())
            << c.name;
        EXPECT_FALSE(errors.isEmpty()) << c.name;
        EXPECT_FALSE(errors.contains("stale")) << c.name;
        EXPECT_FALSE(errors.contains(QString())) << c.name;
        // Without a list the failure is the same, and the thread's error queue is left empty.
        EXPECT_TRUE(SslCertificateGenerator::createFromPem(c.certificate, c.key, c.passPhrase).isNull()) << c.name;
        EXPECT_TRUE(OpenSslCertificateHolder::lastErrorText().isEmpty()) << c.name;
    }
}

TEST(OpenSslCertificateHolderTest, EcPairAndEmptyHolderRules)
{
    OpenSslCertificateHolder holder;
    EXPECT_FALSE(holder.generate(QSsl::Dsa));
    EXPECT_FALSE(holder.generate(QSsl::Opaque));
    ASSERT_TRUE(holder.generate(QSsl::Ec));
    QSslCertificate certificate;
    QSslKey key;
    holder.toQt(&certificate, &key);
    EXPECT_EQ(key.algorithm(), QSsl::Ec);
    EXPECT_EQ(key.length(), 384);
    EXPECT_EQ(certificate.publicKey().algorithm(), QSsl::Ec);
    const auto x509 = parsed(certificate);
    ASSERT_TRUE(x509);
    EXPECT_EQ(X509_get_signature_nid(x509.get()), NID_ecdsa_with_SHA384);

    // A filled holder refuses to be filled again.
    EXPECT_FALSE(holder.generate(QSsl::Ec));
    EXPECT_FALSE(holder.fromPem(certificate.toPem(), key.toPem(), QByteArray()));

    // An empty holder leaves the outputs alone.
    OpenSslCertificateHolder empty;
    QSslCertificate keptCertificate = certificate;
    QSslKey keptKey = key;
    empty.toQt(&keptCertificate, &keptKey);
    EXPECT_EQ(keptCertificate, certificate);
    EXPECT_EQ(keptKey, key);
    EXPECT_TRUE(empty.fromPem(certificate.toPem(), key.toPem(), QByteArray()));
}

} // namespace
