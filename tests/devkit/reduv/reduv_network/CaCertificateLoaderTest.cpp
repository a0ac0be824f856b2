/*
 * Checks how CA certificates are read from raw bytes, from files and from the bundle in the
 * application's resources, and how they are merged into Qt's default SSL configuration. That
 * configuration and the SSL_CERT_FILE variable are shared by the whole process, so tests that
 * change them put the earlier state back. Most tests generate their own certificates and compare
 * whole lists, so order counts too.
 */
#include "CaCertificateLoader.h"
#include "TestCertificates.h"

#include "LogCapture.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QResource>
#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace {

// The leading colon makes this a path into the compiled-in Qt resources, not the file system.
const char kBundle[] = ":/reduv_network_impl/ca_certificates_bundle.crt";

// SSL_CERT_FILE as a test sets it, and as it was again afterwards: the machine may name its own bundle.
class ScopedSslCertFile {
public:
    explicit ScopedSslCertFile(const QString& path)
        : m_previous(qgetenv("SSL_CERT_FILE"))
        , m_wasSet(qEnvironmentVariableIsSet("SSL_CERT_FILE"))
    {
        // An empty path stands for removing the variable, not for setting it to an empty value.
        if (path.isEmpty()) {
            qunsetenv("SSL_CERT_FILE");
        } else {
            qputenv("SSL_CERT_FILE", QFile::encodeName(path));
        }
    }
    ~ScopedSslCertFile()
    {
        if (m_wasSet) {
            qputenv("SSL_CERT_FILE", m_previous);
        } else {
            qunsetenv("SSL_CERT_FILE");
        }
    }

private:
    QByteArray m_previous;
    // qgetenv() returns an empty array both for an unset and for an empty variable, so this flag
    // is needed to restore the right one.
    bool m_wasSet;
};

QSslCertificate newCertificate()
{
    // The tests count on each call giving a different certificate, since they tell them apart by
    // equality.
    return test_certificates::newEcPair().certificate();
}

QString writeFile(const QString& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir + '/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is closed when the function returns, so the content is on disk before a caller uses
    // the path.
    file.write(content);
    return path;
}

TEST(CaCertificateLoaderTest, BuiltInBundleIsUncompressedPemCertificates)
{
    LogCapture log;
    const QList<QSslCertificate> certificates = CaCertificateLoader::createCaCertificatesFromApplicationBundle();
    ASSERT_GT(certificates.size(), 100);
    EXPECT_EQ(
        log.texts(), QStringList { QString::number(certificates.size()) + " created from bundle in app resources." });

    const QResource resource(kBundle);
    ASSERT_TRUE(resource.isValid());
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
    const QByteArray bytes = resource.uncompressedData();
    // A block that could not be parsed would make the marker count larger than the list, so
    // equality shows that nothing in the bundle was skipped.
    EXPECT_EQ(bytes.count("-----BEGIN CERTIFICATE-----"), certificates.size());
    EXPECT_EQ(bytes.count("-----END CERTIFICATE-----"), certificates.size());
}

TEST(CaCertificateLoaderTest, DataGivesPemCertificatesBeforeDerOnes)
{
    const QSslCertificate pem = newCertificate();
    const QSslCertificate der = newCertificate();
    const QSslCertificate secondDer = newCertificate();
    // The DER certificate comes first in the data but second in the result, because PEM
    // certificates are collected ahead of DER ones.
    EXPECT_EQ(CaCertificateLoader::createCaCertificatesFromData(der.toDer() + pem.toPem()),
        QList<QSslCertificate>({ pem, der }));
    // DER has no markers between certificates, so the end of the first has to be found for the
    // second to be read.
    EXPECT_EQ(CaCertificateLoader::createCaCertificatesFromData(der.toDer() + secondDer.toDer()),
        QList<QSslCertificate>({ der, secondDer }));
    EXPECT_TRUE(CaCertificateLoader::createCaCertificatesFromData("no certificate here").isEmpty());
    EXPECT_TRUE(CaCertificateLoader::createCaCertificatesFromData(QByteArray()).isEmpty());
    // With the variable removed, no bundle file is named and the list is empty.
    const ScopedSslCertFile unset { QString() };
    EXPECT_TRUE(CaCertificateLoader::createCaCertificatesFromBundleFiles().isEmpty());
}

TEST(CaCertificateLoaderTest, BundleFiles)
{
    const QString dir = test_support::makeScratchDir("ca-bundles");
    const QSslCertificate first = newCertificate();
    const QSslCertificate second = newCertificate();
    const QString twoPath = writeFile(dir, "two.crt", first.toPem() + second.toPem());
    const QString nonePath = writeFile(dir, "none.crt", "not a certificate\n");
    const QString missingPath = dir + "/missing.crt";
    const auto quoted = [](const QString& path) { return '"' + path + '"'; };
    // Certificates keep their order in the file. A readable file without any logs one line, a
    // missing one logs two, and both give an empty list.
    const struct {
        QString path;
        QList<QSslCertificate> expected;
        QStringList messages;
    } cases[] = {
        { twoPath, { first, second }, { "2 ca-certificates created from bundle bundle file: " + quoted(twoPath) } },
        { nonePath, {}, { "No ca-certificates created from bundle file: " + quoted(nonePath) } },
        { missingPath, {},
            { "File does not exist: " + quoted(missingPath) + " .", "Cannot read file: " + quoted(missingPath) } },
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(CaCertificateLoader::createCaCertificatesFromBundleFile(c.path), c.expected) << c.path.toStdString();
        EXPECT_EQ(log.texts(), c.messages) << c.path.toStdString();
    }
}

// The certificates in order, each once.
QList<QSslCertificate> distinct(const QList<QSslCertificate>& certificates)
{
    QList<QSslCertificate> kept;
    for (const QSslCertificate& certificate : certificates) {
        // The first occurrence wins, so a, b, a becomes a, b.
        if (!kept.contains(certificate)) {
            kept.append(certificate);
        }
    }
    return kept;
}

TEST(CaCertificateLoaderTest, LoadingMergesSystemRootsAndBundleIntoTheDefaultConfigurationOnce)
{
    // A bundle named by the machine's own variable could add certificates that the expected list
    // does not contain.
    const ScopedSslCertFile unset { QString() };
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> bundle = CaCertificateLoader::createCaCertificatesFromApplicationBundle();
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    ASSERT_GT(bundle.size(), 1);
    const QSslCertificate own = newCertificate();

    QSslConfiguration configuration = original;
    // One certificate that the bundle also holds and one found nowhere else: the first has to be
    // merged away, the second has to survive.
    configuration.setCaCertificates({ bundle.at(0), own });
    QSslConfiguration::setDefaultConfiguration(configuration);

    // What was already configured comes first, then the system roots, then the bundle.
    const QList<QSslCertificate> expected = distinct(QList<QSslCertificate> { bundle.at(0), own } + system + bundle);
    const QString total = QString::number(expected.size());
    const qsizetype firstInput = 2 + system.size() + bundle.size();
    // The second round starts from the merged list, so everything loaded again is a duplicate.
    // With 100 system roots and 120 in the bundle, none shared, 222 inputs give 221 certificates
    // and 1 duplicate; the next round has 221 + 220 inputs and 220 duplicates.
    for (const qsizetype input : { firstInput, expected.size() + system.size() + bundle.size() }) {
        LogCapture log;
        CaCertificateLoader::loadExtraCaCertificates();
        EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates(), expected);
        EXPECT_TRUE(log.texts(QtDebugMsg)
                        .contains(QString::number(input - expected.size()) + " duplicated ca-certificates ignored."));
        EXPECT_TRUE(
            log.texts(QtDebugMsg).contains(total + " ca-certificates are currently in the default SSL configuration."));
    }
    // Later tests in the same process would otherwise start from the changed configuration.
    QSslConfiguration::setDefaultConfiguration(original);
}

TEST(CaCertificateLoaderTest, BundleNamedBySslCertFileJoinsTheTrustedRoots)
{
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    const QString dir = test_support::makeScratchDir("ca-env");
    const QSslCertificate own = newCertificate();
    {
        // The variable is set only while loading. The checks after this block read the stored
        // configuration, so the certificate must have been kept there.
        const ScopedSslCertFile named(writeFile(dir, "own.crt", own.toPem()));
        EXPECT_EQ(CaCertificateLoader::createCaCertificatesFromBundleFiles(), QList<QSslCertificate> { own });
        CaCertificateLoader::loadExtraCaCertificates();
    }
    const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
    EXPECT_TRUE(trusted.contains(own));
    // The named bundle has to add to the system roots, not replace them.
    for (const QSslCertificate& root : QSslConfiguration::systemCaCertificates()) {
        EXPECT_TRUE(trusted.contains(root)) << root.subjectDisplayName().toStdString();
    }
    QSslConfiguration::setDefaultConfiguration(original);
}

} // namespace
