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

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> all = configuration.caCertificates() + createCaCertificatesFromApplicationBundle()
        + createCaCertificatesFromBundleFiles();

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
    return QSslCertificate::fromData(data, QSsl::Pem) + QSslCertificate::fromData(data, QSsl::Der);
}

QList<QSslCertificate> CaCertificateLoader::createCaCertificatesFromBundleFiles()
{
    // No extra bundle files are read at present; the built-in bundle is enough.
    const QStringList bundleFilePaths;
    QList<QSslCertificate> certificates;
    for (const QString& path : bundleFilePaths) {
        if (QFileInfo::exists(path)) {
            certificates += createCaCertificatesFromBundleFile(path);
        }
    }
    return certificates;
}
