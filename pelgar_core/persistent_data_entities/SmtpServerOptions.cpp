/*
 * Builds the mail server record and lists its members in one static field table, which the byte
 * writer, the reader and toString all use. A member added to the class but not to the table is
 * neither stored nor printed.
 */
#include "SmtpServerOptions.h"

#include "FieldTable.h"

// Several neighbouring parameters share a type, five strings and two flags among them, so swapped
// arguments compile without complaint.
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
    // Not the same as a default-constructed record: this one is not null and has port 587, where
    // the null record has port 0. Both flags start as false.
    static const SmtpServerOptions options(QString(), 587, QString(), QString(), QString(), QString(), false, false);
    return options;
}

const FieldTable<SmtpServerOptions>& SmtpServerOptions::fields()
{
    using R = SmtpServerOptions;
    // Built once, on first use. Only the password row has a size formatter; the host, user name
    // and sender are printed as they are.
    static const FieldTable<R> table("SmtpServerOptions",
        {
            { &R::m_smtpServerHost, arg_item::String, "m_smtpServerHost" },
            { &R::m_smtpServerPort, arg_item::UInt16, "m_smtpServerPort" },
            { &R::m_userName, arg_item::String, "m_userName" },
            { &R::m_password, arg_item::String, "m_password.size()", field_text::size },
            { &R::m_senderEmail, arg_item::String, "m_senderEmail" },
            { &R::m_senderDisplayName, arg_item::String, "m_senderDisplayName" },
            { &R::m_useSmtpsProtocol, arg_item::Bool, "m_useSmtpsProtocol" },
            { &R::m_isUnencryptedSmtpConnectionAllowed, arg_item::Bool, "m_isUnencryptedSmtpConnectionAllowed" },
        },
        { .nullFlag = &R::m_isNull, .log = FieldLog::ReaderError });
    return table;
}

QByteArray SmtpServerOptions::toByteArray() const
{
    return fields().toByteArray(*this);
}

SmtpServerOptions SmtpServerOptions::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString SmtpServerOptions::toString() const
{
    return fields().toString(*this);
}
