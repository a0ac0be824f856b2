#pragma once

#include <QByteArray>
#include <QString>

template <typename R> class FieldTable;

// The self-signed certificate the server made for itself, kept so that it survives restarts.
class SelfSignedSslCertificateOptions {
public:
    SelfSignedSslCertificateOptions() = default;
    SelfSignedSslCertificateOptions(const QByteArray& caCertificateInPem, const QByteArray& privateKeyInPem);

    bool isNull() const { return m_isNull; }
    QByteArray caCertificateInPem() const { return m_caCertificateInPem; }
    QByteArray privateKeyInPem() const { return m_privateKeyInPem; }

    // Empty bytes for the null record.
    QByteArray toByteArray() const;
    // Empty bytes read silently as the null record; other unreadable bytes are logged.
    static SelfSignedSslCertificateOptions fromByteArray(const QByteArray& bytes);

    // Sizes only: the key must not reach log files.
    QString toString() const;

private:
    static const FieldTable<SelfSignedSslCertificateOptions>& fields();

    bool m_isNull = true;
    QByteArray m_caCertificateInPem;
    QByteArray m_privateKeyInPem;
};
