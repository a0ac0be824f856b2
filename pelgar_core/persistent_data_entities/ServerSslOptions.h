#pragma once

#include <QByteArray>
#include <QString>

template <typename R> class FieldTable;

// The certificate an administrator installs for TLS, with its private key and pass phrase.
class ServerSslOptions {
public:
    ServerSslOptions() = default;
    ServerSslOptions(bool isUseCaCertificateForSsl, const QString& caCertificateInPem,
        const QString& caCertificatePrivateKey, const QString& privateKeyPassword);

    bool isNull() const { return m_isNull; }
    bool isUseCaCertificateForSsl() const { return m_isUseCaCertificateForSsl; }
    QString caCertificateInPem() const { return m_caCertificateInPem; }
    QString caCertificatePrivateKey() const { return m_caCertificatePrivateKey; }
    QString privateKeyPassword() const { return m_privateKeyPassword; }

    // Used only while no property of this type is stored.
    static const ServerSslOptions& defaultOptions();

    // The four members, also for the null record.
    QByteArray toByteArray() const;
    // The null record, logged, for bytes it cannot read (empty bytes included).
    static ServerSslOptions fromByteArray(const QByteArray& bytes);

    // The key and pass phrase show only their sizes: these texts reach log files.
    QString toString() const;

private:
    static const FieldTable<ServerSslOptions>& fields();

    bool m_isNull = true;
    bool m_isUseCaCertificateForSsl = false;
    QString m_caCertificateInPem;
    QString m_caCertificatePrivateKey;
    QString m_privateKeyPassword;
};
