#pragma once

#include <QList>
#include <QSslCertificate>

class QByteArray;
class QString;

// Adds the CA certificates built into the executable to the process-wide default TLS
// configuration, so outgoing connections verify their peers whatever the machine's store holds.
class CaCertificateLoader {
public:
    CaCertificateLoader() = delete;

    // Once at start-up on the main thread, before any TLS connection exists.
    static void loadExtraCaCertificates();

    static QList<QSslCertificate> createCaCertificatesFromApplicationBundle();
    // Empty on any failure.
    static QList<QSslCertificate> createCaCertificatesFromBundleFile(const QString& filePath);
    // The PEM certificates first, then the DER ones.
    static QList<QSslCertificate> createCaCertificatesFromData(const QByteArray& data);
    static QList<QSslCertificate> createCaCertificatesFromBundleFiles();
};
