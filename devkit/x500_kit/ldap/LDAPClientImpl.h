/*
 * Declares the LdapClient implementation that owns the socket, the receive buffer and the message
 * numbers. Calls go out through send, and responses come back through the socket slots and
 * newLDAPMessage.
 */
#pragma once

#include "LdapClient.h"

#include <QByteArray>
#include <QPointer>

namespace ldap_impl {

class LDAPMessage;
class LDAPSocket;

class LDAPClientImpl : public LdapClient {
    Q_OBJECT
    Q_MOC_INCLUDE("LDAPMessage.h")

public:
    explicit LDAPClientImpl(QObject* parent);
    ~LDAPClientImpl() override;

    void connect(const QString& host, quint16 port, bool useTls) override;
    void bind(const QString& dn, const QString& password) override;
    void unbind() override;
    LdapSearchResults* search(const LdapSearchParameters& parameters) override;
    LdapOperationResult* add(const QString& entryDn, const QList<LdapAttribute>& attributes) override;
    LdapOperationResult* remove(const QString& dn) override;
    LdapOperationResult* compare(
        const QString& entryDn, const QString& attributeDescription, const QByteArray& assertionValue) override;
    LdapOperationResult* modifyDN(
        const QString& entryDn, const QString& newRdn, bool deleteOldRdn, const QString& newSuperior) override;
    LdapOperationResult* modify(const QString& objectDn, const QList<LdapModifyOption>& options) override;
    int state() override { return m_state; }

    // One search request (a page of it, with a cookie); its messageID, or -1 when not Bound.
    qint32 sendSearchRequest(const LdapSearchParameters& parameters, const QByteArray& pageCookie);

signals:
    // Emitted for every message that decodes, whichever request it answers, so a receiver has to
    // compare the message number with its own.
    void newLDAPMessage(const ldap_impl::LDAPMessage& message);

private slots:
    void onSocketReady();
    void onSocketError();
    void onSocketDisconnected();
    void onSocketReadyRead();
    void onNewLDAPMessage(const ldap_impl::LDAPMessage& message);

private:
    void setState(int state);
    // Takes the next message number and writes the framed request; false when it is not sent.
    qint32 send(const LDAPMessage& message);
    // Counting starts at 1 because LDAP keeps 0 for unsolicited notifications. A new connection
    // does not reset it.
    qint32 nextMessageId() { return m_nextMessageId++; }

    int m_state = Disconnected;
    // Set from construction on, and replaced by connect, so a pointer to it must not be kept
    // across that call.
    LDAPSocket* m_socket;
    // Bytes received but not yet cut into messages; it may end in the middle of one.
    QByteArray m_receiveBuffer;
    qint32 m_nextMessageId = 1;
    // True while a zero timer is pending, which keeps a second run from being queued.
    bool m_isReadScheduled = false;
};

} // namespace ldap_impl
