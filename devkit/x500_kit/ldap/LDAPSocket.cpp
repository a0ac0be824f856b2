#include "LDAPSocket.h"

#include "DescriptorReserve.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace ldap_impl {

LDAPSocket::LDAPSocket(QObject* parent)
    : QSslSocket(parent)
    , m_connectTimer(new QTimer(this))
{
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setInterval(kConnectTimeoutMs);
    connect(m_connectTimer, &QTimer::timeout, this, &LDAPSocket::onConnectTimeout);
    connect(this, &QSslSocket::connected, this, &LDAPSocket::onConnected);
    connect(this, &QSslSocket::encrypted, this, &LDAPSocket::onEncrypted);
    connect(this, &QSslSocket::errorOccurred, this, &LDAPSocket::onError);
    connect(this, &QSslSocket::sslErrors, this, &LDAPSocket::onSSLErrors);
    connect(this, &QSslSocket::stateChanged, this, &LDAPSocket::onSocketStateChanged);
}

LDAPSocket::~LDAPSocket()
{
    disconnect();
}

QString LDAPSocket::peer() const
{
    return peerName() + QLatin1Char(':') + QString::number(peerPort());
}

void LDAPSocket::onConnectTimeout()
{
    setErrorString(QStringLiteral("The socket operation timed out."));
    emit errorOccurred(QAbstractSocket::SocketTimeoutError);
}

void LDAPSocket::onConnected()
{
    if (m_isRefusedInReserve) {
        return;
    }
    // Only now does the socket tell its descriptor: one taken in the reserve after all (by a
    // race with another thread, or for a further address of the host) is caught here, before
    // the client binds on it.
    if (DescriptorReserve::isConnectionInReserve(socketDescriptor())) {
        m_isRefusedInReserve = true;
        failInReserve();
        return;
    }
    qInfo().noquote() << "Connected to:" << peer();
}

void LDAPSocket::onEncrypted()
{
    qInfo().noquote() << "Encrypted connection:" << peer();
}

void LDAPSocket::onError(QAbstractSocket::SocketError)
{
    // The reserve's own warning, limited in rate, has told of it.
    if (m_isRefusedInReserve) {
        return;
    }
    qCritical().noquote().nospace() << "Error " << errorString() << ", connection: " << peer();
}

void LDAPSocket::onSSLErrors(const QList<QSslError>& errors)
{
    qWarning().nospace() << "Ignored SSL Errors: " << errors << ", connection: " << qPrintable(peer());
    ignoreSslErrors();
}

void LDAPSocket::onSocketStateChanged(QAbstractSocket::SocketState state)
{
    if (m_isRefusedInReserve) {
        return;
    }
    // Announced just before the socket takes its descriptor: the lowest one free. Qt takes it
    // right after this returns, so the socket is failed and closed on the next turn.
    if (state == QAbstractSocket::ConnectingState
        && DescriptorReserve::isConnectionInReserve(DescriptorReserve::lowestFreeDescriptor())) {
        m_isRefusedInReserve = true;
        m_connectTimer->stop();
        QTimer::singleShot(0, this, &LDAPSocket::failInReserve);
        return;
    }
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState) {
        if (!m_connectTimer->isActive()) {
            m_connectTimer->start();
        }
    } else if (m_connectTimer->isActive()) {
        m_connectTimer->stop();
    }
}

void LDAPSocket::failInReserve()
{
    setErrorString(QStringLiteral("Fewer descriptors than the server keeps for its own needs are free."));
    const QPointer<LDAPSocket> self = this;
    emit errorOccurred(QAbstractSocket::SocketResourceError);
    if (self != nullptr) {
        abort();
    }
}

} // namespace ldap_impl
