#pragma once

#include "LdapAttribute.h"
#include "LdapSearchParameters.h"

#include <QList>
#include <QObject>

class LdapOperationResult;
class LdapSearchResults;

// One LDAPv3 connection with its own message-ID counter. Requests are sent at once; a bind
// reports through the state, the other operations through the object they return (a child
// of the client). An operation called in a state it does not act in does nothing at all.
class LdapClient : public QObject {
    Q_OBJECT

public:
    enum State { Disconnected = 0, Connected = 1, Bound = 2, BindFailed = 3, Error = 4 };

    static LdapClient* create(QObject* parent);

    using QObject::QObject;

    // Acts only in Disconnected. With TLS the connection is encrypted from its first octet.
    virtual void connect(const QString& host, quint16 port, bool useTls) = 0;
    // Acts only in Connected.
    virtual void bind(const QString& dn, const QString& password) = 0;
    // The rest act only in Bound.
    virtual void unbind() = 0;
    virtual LdapSearchResults* search(const LdapSearchParameters& parameters) = 0;
    virtual LdapOperationResult* add(const QString& entryDn, const QList<LdapAttribute>& attributes) = 0;
    virtual LdapOperationResult* remove(const QString& dn) = 0;
    virtual LdapOperationResult* compare(
        const QString& entryDn, const QString& attributeDescription, const QByteArray& assertionValue)
        = 0;
    virtual LdapOperationResult* modifyDN(
        const QString& entryDn, const QString& newRdn, bool deleteOldRdn, const QString& newSuperior)
        = 0;
    virtual LdapOperationResult* modify(const QString& objectDn, const QList<LdapModifyOption>& options) = 0;
    virtual int state() = 0;

signals:
    void stateChanged();
};
