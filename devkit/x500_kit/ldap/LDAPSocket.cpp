#include "LDAPSocket.h"

#include <QDebug>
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
    qInfo().noquote() << "Connected to:" << peer();
}

void LDAPSocket::onEncrypted()
{
    qInfo().noquote() << "Encrypted connection:" << peer();
}

void LDAPSocket::onError(QAbstractSocket::SocketError)
{
    qCritical().noquote().nospace() << "Error " << errorString() << ", connection: " << peer();
}

void LDAPSocket::onSSLErrors(const QList<QSslError>& errors)
{
    qWarning().nospace() << "Ignored SSL Errors: " << errors << ", connection: " << qPrintable(peer());
    ignoreSslErrors();
}

void LDAPSocket::onSocketStateChanged(QAbstractSocket::SocketState state)
{
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState) {
        if (!m_connectTimer->isActive()) {
            m_connectTimer->start();
        }
    } else if (m_connectTimer->isActive()) {
        m_connectTimer->stop();
    }
}

} // namespace ldap_impl
