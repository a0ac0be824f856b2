/*
 * Connects to the directory server from the constructor and goes on from the client's state
 * signal: the handler sends the bind once the connection is up, and for other states it writes a
 * log line. The host, port and SSL switch are read once, so changed options need a new session.
 */
#include "DirectoryServerSession.h"

#include "DirectoryServerOptions.h"
#include "Engine.h"
#include "LdapClient.h"
#include "ServerPropertyEngine.h"

#include <QDebug>

DirectoryServerSession::DirectoryServerSession(
    Engine* engine, const QString& bindDn, const QString& password, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_bindDn(bindDn)
    , m_password(password)
    , m_ldapClient(LdapClient::create(this))
{
    // The handler is attached before connecting, so that no state change of the attempt is missed.
    connect(m_ldapClient, &LdapClient::stateChanged, this, &DirectoryServerSession::onClientStateChanged);
    const DirectoryServerOptions options = m_engine->serverPropertyEngine()->directoryServerOptions();
    m_ldapClient->connect(options.hostPort().host(), options.hostPort().port(), options.isSslEnabled());
}

void DirectoryServerSession::onClientStateChanged()
{
    switch (m_ldapClient->state()) {
    case LdapClient::Connected:
        qDebug().noquote() << "Directory Server binding, DN:" << m_bindDn;
        m_ldapClient->bind(m_bindDn, m_password);
        break;
    case LdapClient::Bound:
        qDebug().noquote() << "Directory Server binding success, DN:" << m_bindDn;
        break;
    case LdapClient::BindFailed:
        qWarning().noquote() << "Directory Server binding failure, DN:" << m_bindDn;
        break;
    // Takes in whatever state is not named above.
    default:
        qDebug().noquote() << "Directory Server communication failure, DN:" << m_bindDn;
        break;
    }
}
