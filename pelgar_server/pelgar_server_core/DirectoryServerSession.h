#pragma once

#include "LdapAttribute.h"

#include <QList>
#include <QObject>
#include <QString>

class Engine;
class LdapClient;

// One connection to the directory server of the stored options, bound with one DN and
// password: it connects at once, binds when the connection is up and logs each state of its
// client. Its creator watches the client's state itself and searches through the client.
class DirectoryServerSession : public QObject {
public:
    DirectoryServerSession(Engine* engine, const QString& bindDn, const QString& password, QObject* parent);

    LdapClient* ldapClient() const { return m_ldapClient; }

    // The attributes of the user entry this session checks a password for.
    const QList<LdapAttribute>& userEntryValues() const { return m_userEntryValues; }
    void setUserEntryValues(const QList<LdapAttribute>& values) { m_userEntryValues = values; }

    void onClientStateChanged();

private:
    Engine* const m_engine;
    const QString m_bindDn;
    const QString m_password;
    LdapClient* m_ldapClient;
    QList<LdapAttribute> m_userEntryValues;
};
