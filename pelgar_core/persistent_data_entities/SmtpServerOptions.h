#pragma once

#include <QByteArray>
#include <QString>

template <typename R> class FieldTable;

// The SMTP server outgoing e-mail is sent through, its account and the sender shown.
class SmtpServerOptions {
public:
    SmtpServerOptions() = default;
    SmtpServerOptions(const QString& smtpServerHost, quint16 smtpServerPort, const QString& userName,
        const QString& password, const QString& senderEmail, const QString& senderDisplayName, bool useSmtpsProtocol,
        bool isUnencryptedSmtpConnectionAllowed);

    bool isNull() const { return m_isNull; }
    QString smtpServerHost() const { return m_smtpServerHost; }
    quint16 smtpServerPort() const { return m_smtpServerPort; }
    QString userName() const { return m_userName; }
    QString password() const { return m_password; }
    QString senderEmail() const { return m_senderEmail; }
    QString senderDisplayName() const { return m_senderDisplayName; }
    bool useSmtpsProtocol() const { return m_useSmtpsProtocol; }
    bool isUnencryptedSmtpConnectionAllowed() const { return m_isUnencryptedSmtpConnectionAllowed; }

    // Used only while no property of this type is stored.
    static const SmtpServerOptions& defaultOptions();

    // The eight members, also for the null record.
    QByteArray toByteArray() const;
    // The null record, logged, for bytes it cannot read (empty bytes included).
    static SmtpServerOptions fromByteArray(const QByteArray& bytes);

    // The password shows only its size: these texts reach log files.
    QString toString() const;

private:
    static const FieldTable<SmtpServerOptions>& fields();

    bool m_isNull = true;
    QString m_smtpServerHost;
    quint16 m_smtpServerPort = 0;
    QString m_userName;
    QString m_password;
    QString m_senderEmail;
    QString m_senderDisplayName;
    bool m_useSmtpsProtocol = false;
    bool m_isUnencryptedSmtpConnectionAllowed = false;
};
