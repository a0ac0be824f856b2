#include "SmtpServerOptions.h"

#include "ArgReader.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

SmtpServerOptions::SmtpServerOptions(const QString& smtpServerHost, quint16 smtpServerPort, const QString& userName,
    const QString& password, const QString& senderEmail, const QString& senderDisplayName, bool useSmtpsProtocol,
    bool isUnencryptedSmtpConnectionAllowed)
    : m_isNull(false)
    , m_smtpServerHost(smtpServerHost)
    , m_smtpServerPort(smtpServerPort)
    , m_userName(userName)
    , m_password(password)
    , m_senderEmail(senderEmail)
    , m_senderDisplayName(senderDisplayName)
    , m_useSmtpsProtocol(useSmtpsProtocol)
    , m_isUnencryptedSmtpConnectionAllowed(isUnencryptedSmtpConnectionAllowed)
{
}

const SmtpServerOptions& SmtpServerOptions::defaultOptions()
{
    static const SmtpServerOptions options(QString(), 587, QString(), QString(), QString(), QString(), false, false);
    return options;
}

QByteArray SmtpServerOptions::toByteArray() const
{
    ArgList list;
    list.appendString(m_smtpServerHost);
    list.appendUInt16(m_smtpServerPort);
    list.appendString(m_userName);
    list.appendString(m_password);
    list.appendString(m_senderEmail);
    list.appendString(m_senderDisplayName);
    list.appendBool(m_useSmtpsProtocol);
    list.appendBool(m_isUnencryptedSmtpConnectionAllowed);
    return list.toByteArray();
}

SmtpServerOptions SmtpServerOptions::fromByteArray(const QByteArray& bytes)
{
    ArgReader reader(bytes);
    const QString smtpServerHost = reader.readString();
    const quint16 smtpServerPort = reader.readUInt16();
    const QString userName = reader.readString();
    const QString password = reader.readString();
    const QString senderEmail = reader.readString();
    const QString senderDisplayName = reader.readString();
    const bool useSmtpsProtocol = reader.readBool();
    const bool isUnencryptedSmtpConnectionAllowed = reader.readBool();
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        return SmtpServerOptions();
    }
    return SmtpServerOptions(smtpServerHost, smtpServerPort, userName, password, senderEmail, senderDisplayName,
        useSmtpsProtocol, isUnencryptedSmtpConnectionAllowed);
}

QString SmtpServerOptions::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME)
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_smtpServerHost"), m_smtpServerHost)
        .add(QStringLiteral("m_smtpServerPort"), QString::number(m_smtpServerPort))
        .add(QStringLiteral("m_userName"), m_userName)
        .add(QStringLiteral("m_password.size()"), QString::number(m_password.size()))
        .add(QStringLiteral("m_senderEmail"), m_senderEmail)
        .add(QStringLiteral("m_senderDisplayName"), m_senderDisplayName)
        .add(QStringLiteral("m_useSmtpsProtocol"), m_useSmtpsProtocol)
        .add(QStringLiteral("m_isUnencryptedSmtpConnectionAllowed"), m_isUnencryptedSmtpConnectionAllowed)
        .toString();
}
