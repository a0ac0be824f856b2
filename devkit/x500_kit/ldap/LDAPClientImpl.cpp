/*
 * Runs an LDAP session over one socket, with m_state deciding which calls take effect. A ready
 * socket gives Connected, a successful bind response gives Bound, and operations are sent in Bound
 * alone. Requests are numbered, framed and written by send; the number goes to a result object
 * that represents the answer. Received bytes gather in m_receiveBuffer, are cut into messages and
 * go out through newLDAPMessage, from which the client itself takes just the bind response.
 */
#include "LDAPClientImpl.h"

#include "LDAPMessage.h"
#include "LDAPResultsImpl.h"
#include "LDAPSocket.h"

#include <QDebug>
#include <QTimer>

LdapClient* LdapClient::create(QObject* parent)
{
    return new ldap_impl::LDAPClientImpl(parent);
}

namespace ldap_impl {

LDAPClientImpl::LDAPClientImpl(QObject* parent)
    : LdapClient(parent)
    , m_socket(new LDAPSocket(this))
{
    // The client listens to its own signal, so bind responses take the same path as other
    // messages.
    QObject::connect(this, &LDAPClientImpl::newLDAPMessage, this, &LDAPClientImpl::onNewLDAPMessage);
}

LDAPClientImpl::~LDAPClientImpl()
{
    // The socket closes as it dies: nothing of that may reach a client being destroyed.
    m_socket->disconnect();
    // Deleting a child also takes it off its parent's list, so the QObject destructor does not
    // delete it again.
    delete m_socket;
}

void LDAPClientImpl::connect(const QString& host, quint16 port, bool useTls)
{
    // The state stays Disconnected until the socket is ready, so a second call before then drops
    // the attempt under way and starts over. In other states, Error included, the call does
    // nothing.
    if (m_state != Disconnected) {
        return;
    }
    if (port == 389 && useTls) {
        qWarning() << "You set LDAP port 389 AND using SSL, double check that you NEED SSL for this port.";
    } else if (port == 636 && !useTls) {
        qWarning() << "You set LDAP port 636 AND NOT using SSL, double check that you DON'T NEED SSL for this port.";
    }
    delete m_socket;
    m_socket = new LDAPSocket(this);
    // With TLS the client becomes Connected when the handshake ends, not when TCP connects. As
    // bind needs Connected, no password is written before encryption is up.
    QObject::connect(
        m_socket, useTls ? &QSslSocket::encrypted : &QSslSocket::connected, this, &LDAPClientImpl::onSocketReady);
    QObject::connect(m_socket, &QSslSocket::errorOccurred, this, &LDAPClientImpl::onSocketError);
    QObject::connect(m_socket, &QSslSocket::disconnected, this, &LDAPClientImpl::onSocketDisconnected);
    QObject::connect(m_socket, &QSslSocket::readyRead, this, &LDAPClientImpl::onSocketReadyRead);
    if (useTls) {
        m_socket->connectToHostEncrypted(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    } else {
        m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    }
}

qint32 LDAPClientImpl::send(const LDAPMessage& message)
{
    // The write is buffered by the socket, so returning does not mean the request has left. The
    // returned number is what ties a later response to this request.
    m_socket->write(LDAPPacket::fromMessage(message).toByteArray());
    return message.messageId();
}

void LDAPClientImpl::bind(const QString& dn, const QString& password)
{
    if (m_state != Connected) {
        return;
    }
    // The state stays Connected until the answer arrives; onNewLDAPMessage then sets Bound or
    // BindFailed.
    send(LDAPMessageBindRequest(nextMessageId(), dn, password));
}

void LDAPClientImpl::unbind()
{
    if (m_state != Bound) {
        return;
    }
    send(LDAPMessageUnbindRequest(nextMessageId()));
    // LDAP defines no response to an unbind, so the state changes at once.
    setState(Connected);
}

LdapSearchResults* LDAPClientImpl::search(const LdapSearchParameters& parameters)
{
    if (m_state != Bound) {
        return nullptr;
    }
    // The empty cookie asks for the first page. The results object gets the parameters as well,
    // which a request for a further page needs.
    return new LDAPSearchResultsImpl(this, sendSearchRequest(parameters, QByteArray()), parameters);
}

qint32 LDAPClientImpl::sendSearchRequest(const LdapSearchParameters& parameters, const QByteArray& pageCookie)
{
    if (m_state != Bound) {
        return -1;
    }
    return send(LDAPMessageSearchRequest(nextMessageId(), parameters, pageCookie));
}

LdapOperationResult* LDAPClientImpl::add(const QString& entryDn, const QList<LdapAttribute>& attributes)
{
    if (m_state != Bound) {
        return nullptr;
    }
    // Checked before a message number is taken: one attribute without values refuses the whole
    // request, and nothing is sent.
    for (const LdapAttribute& attribute : attributes) {
        if (attribute.values().isEmpty()) {
            qCritical().noquote() << "Can't do LDAP Add operation with empty LdapAttribute values, LdapAttribute name:"
                                  << attribute.description();
            return nullptr;
        }
    }
    return new LDAPOperationResultImpl(this, send(LDAPMessageAddRequest(nextMessageId(), entryDn, attributes)));
}

LdapOperationResult* LDAPClientImpl::remove(const QString& dn)
{
    if (m_state != Bound) {
        return nullptr;
    }
    return new LDAPOperationResultImpl(this, send(LDAPMessageDeleteRequest(nextMessageId(), dn)));
}

LdapOperationResult* LDAPClientImpl::compare(
    const QString& entryDn, const QString& attributeDescription, const QByteArray& assertionValue)
{
    if (m_state != Bound) {
        return nullptr;
    }
    return new LDAPOperationResultImpl(
        this, send(LDAPMessageCompareRequest(nextMessageId(), entryDn, attributeDescription, assertionValue)));
}

LdapOperationResult* LDAPClientImpl::modifyDN(
    const QString& entryDn, const QString& newRdn, bool deleteOldRdn, const QString& newSuperior)
{
    if (m_state != Bound) {
        return nullptr;
    }
    return new LDAPOperationResultImpl(
        this, send(LDAPMessageModifyDNRequest(nextMessageId(), entryDn, newRdn, deleteOldRdn, newSuperior)));
}

LdapOperationResult* LDAPClientImpl::modify(const QString& objectDn, const QList<LdapModifyOption>& options)
{
    if (m_state != Bound) {
        return nullptr;
    }
    // The option's operation is not looked at, so a delete has to list values too. As in add, one
    // empty option refuses the whole request.
    for (const LdapModifyOption& option : options) {
        if (option.attribute().values().isEmpty()) {
            qCritical().noquote()
                << "Can't do LDAP MODIFY operation with empty LdapAttribute values, LdapAttribute name:"
                << option.attribute().description();
            return nullptr;
        }
    }
    return new LDAPOperationResultImpl(this, send(LDAPMessageModifyRequest(nextMessageId(), objectDn, options)));
}

void LDAPClientImpl::setState(int state)
{
    if (m_state == state) {
        return;
    }
    // Stored before the signal, so a listener that calls state() sees the new value.
    m_state = state;
    emit stateChanged();
}

void LDAPClientImpl::onSocketReady()
{
    setState(Connected);
}

void LDAPClientImpl::onSocketDisconnected()
{
    setState(Disconnected);
}

void LDAPClientImpl::onSocketError()
{
    if (m_state == Error) {
        return;
    }
    // The order matters. Error is set first, so onSocketReadyRead ignores further input; the
    // socket's signals are then cut, so a following disconnected cannot turn Error into
    // Disconnected; listeners are told last, when the buffer is already empty.
    m_state = Error;
    m_socket->disconnect();
    m_receiveBuffer.clear();
    emit stateChanged();
}

void LDAPClientImpl::onSocketReadyRead()
{
    // This also stops a run started by the timer after the connection has ended.
    if (m_state == Disconnected || m_state == Error) {
        return;
    }
    m_receiveBuffer.append(m_socket->readAll());
    // One message per pass of the event loop: a run already waiting takes the next one.
    if (m_isReadScheduled) {
        return;
    }
    bool isMalformed = false;
    const LDAPPacket packet = LDAPPacket::takeFromBuffer(m_receiveBuffer, &isMalformed);
    if (isMalformed) {
        // Nothing after an unreadable or oversized message can be framed again.
        qCritical().noquote() << "Unreadable LDAP message, dropping the connection:"
                              << m_socket->peerName() + QLatin1Char(':') + QString::number(m_socket->peerPort());
        LDAPSocket* socket = m_socket;
        // Called before abort, so that the disconnected signal of the abort no longer reaches this
        // client and the state stays Error.
        onSocketError();
        socket->abort();
        return;
    }
    // No complete message yet: the bytes stay in the buffer, and the next readyRead tries again.
    if (packet.isNull()) {
        return;
    }
    // The packet has already left the buffer, so one that cannot be decoded is skipped and the
    // next is still read. The message dies at the end of this block; a directly connected slot
    // must copy what it wants to keep.
    if (const std::unique_ptr<LDAPMessage> message = LDAPMessage::createFromByteArray(packet.content())) {
        emit newLDAPMessage(*message);
    }
    m_isReadScheduled = true;
    // If one read brings two messages, the first is emitted above and the second from this timer;
    // a readyRead in between just adds its bytes. With this as context, the timer does not fire on
    // a destroyed client.
    QTimer::singleShot(0, this, [this] {
        m_isReadScheduled = false;
        onSocketReadyRead();
    });
}

void LDAPClientImpl::onNewLDAPMessage(const LDAPMessage& message)
{
    if (message.protocolOpNumber() != LDAPMessage::BindResponse) {
        return;
    }
    // The operation number checked above is what makes the cast hold.
    const LdapResult& result = static_cast<const LDAPMessageResultResponse&>(message).result();
    if (result.code() == LdapResultCode::Success) {
        setState(Bound);
        return;
    }
    qDebug().noquote() << "LDAP bind error, result:" << result.toString();
    setState(BindFailed);
}

} // namespace ldap_impl
