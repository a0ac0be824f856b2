/*
 * Builds one list of trusted CA certificates from four sources and installs it as Qt's default TLS
 * configuration. The sources are the current default list, the system's roots, the bundle in the
 * application's resources and the file named by SSL_CERT_FILE. Both bundles go through
 * createCaCertificatesFromData; a source that fails adds an empty list, so the others still take
 * effect.
 */
#include "CaCertificateLoader.h"

#include "FileUtil.h"
#include "OpenSslProviderLoader.h"
#include "Resources.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>
#include <QSslConfiguration>
#include <QStringList>

void CaCertificateLoader::loadExtraCaCertificates()
{
    reduv_network_impl::OpenSslProviderLoader::loadDefaultProviderOnce();

    // A copy of the current default, so settings other than the CA list survive when it is put
    // back.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Setting the list ends Qt's loading of the system's roots on demand, so they are added here:
    // the built-in bundle joins the machine's trust, it does not replace it.
    const QList<QSslCertificate> all = configuration.caCertificates() + QSslConfiguration::systemCaCertificates()
        + createCaCertificatesFromApplicationBundle() + createCaCertificatesFromBundleFiles();

    // The list keeps the order of first appearance while the set answers whether a certificate was
    // seen. A, B, A, C, B leaves A, B, C, and 5 - 3 = 2 are reported as removed.
    QList<QSslCertificate> kept;
    QSet<QSslCertificate> seen;
    for (const QSslCertificate& certificate : all) {
        if (!seen.contains(certificate)) {
            seen.insert(certificate);
            kept.append(certificate);
        }
    }
    const qsizetype removed = all.size() - kept.size();
    if (removed > 0) {
        qDebug() << removed << "duplicated ca-certificates ignored.";
    }

    // Connections that already exist keep their old configuration, hence the need to run before
    // the first one.
    configuration.setCaCertificates(kept);
    QSslConfiguration::setDefaultConfiguration(configuration);
    qDebug() << QSslConfiguration::defaultConfiguration().caCertificates().size()
             << "ca-certificates are currently in the default SSL configuration.";
}

QList<QSslCertificate> CaCertificateLoader::createCaCertificatesFromApplicationBundle()
{
    const QList<QSslCertificate> certificates
        = createCaCertificatesFromData(reduv_network_impl::Resources::instance().caCertificatesBundle());
    if (certificates.isEmpty()) {
        qCritical()
            << "No ca-certificates created from bundle in app resources. SSL connections may not work properly.";
    } else {
        qDebug() << certificates.size() << "created from bundle in app resources.";
    }
    return certificates;
}

QList<QSslCertificate> CaCertificateLoader::createCaCertificatesFromBundleFile(const QString& filePath)
{
    // An unreadable file is a warning, while a readable one without a single certificate is a
    // critical line; both return an empty list.
    QByteArray data;
    if (!FileUtil::readAll(filePath, &data)) {
        qWarning() << "Cannot read file:" << filePath;
        return QList<QSslCertificate>();
    }
    const QList<QSslCertificate> certificates = createCaCertificatesFromData(data);
    if (certificates.isEmpty()) {
        qCritical() << "No ca-certificates created from bundle file:" << filePath;
    } else {
        qDebug() << certificates.size() << "ca-certificates created from bundle bundle file:" << filePath;
    }
    return certificates;
}

QList<QSslCertificate> CaCertificateLoader::createCaCertificatesFromData(const QByteArray& data)
{
    // The format is not known beforehand, so the data is parsed both ways and whatever each parser
    // finds is joined.
    return QSslCertificate::fromData(data, QSsl::Pem) + QSslCertificate::fromData(data, QSsl::Der);
}

QList<QSslCertificate> CaCertificateLoader::createCaCertificatesFromBundleFiles()
{
    // The bundle OpenSSL's own convention names, which Qt does not read: how a machine's
    // administrator trusts a private CA (an in-house SMTP server's, say) without a rebuild.
    QStringList bundleFilePaths;
    // An unset variable and an empty one are treated alike: no extra file is read.
    if (const QString path = qEnvironmentVariable("SSL_CERT_FILE"); !path.isEmpty()) {
        bundleFilePaths.append(path);
    }
    QList<QSslCertificate> certificates;
    for (const QString& path : bundleFilePaths) {
        // A path that does not exist is skipped without a message; the loader reports only files
        // that are there but yield nothing.
        if (QFileInfo::exists(path)) {
            certificates += createCaCertificatesFromBundleFile(path);
        }
    }
    return certificates;
}
