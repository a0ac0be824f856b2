#pragma once

#include "NetworkMessage.h"
#include "Permission.h"
#include "Request.h"
#include "RequestAdmission.h"
#include "RequestResult.h"

#include <QByteArray>
#include <QObject>

class PelgarServer;
class RequestHandler;
class TcpConnection;

namespace network_message_processor_impl {
class NetworkMessageProcessorImpl;
}

// The entry point of every decoded client message: the login and permission gate and the
// request handlers behind it. The web API passes the same gate (admitWebRequest).
class NetworkMessageProcessor : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("TcpConnection.h")

public:
    // The implementation is made with the same parent: a sibling, not a child. Hands the
    // server core the builders of its push texts, and takes every message of the server's
    // connections (and every one too large to be read) from its connection pool.
    NetworkMessageProcessor(PelgarServer* server, QObject* parent);

    PelgarServer* server() const;
    Permission checkPermission(const client_server_protocol::NetworkMessage& message, qint64 userId) const;
    // Handlers for callers without a connection: they connect responseCreated and start them.
    RequestHandler* createPreLoginRequestHandler(const client_server_protocol::NetworkMessage& message) const;
    RequestHandler* createRequestHandler(
        const client_server_protocol::NetworkMessage& message, qint64 userId, const QByteArray& userSessionId) const;
    // The gate of every message (session, inactivity timer, permission, handler), for callers
    // with a transport of their own; a handler it gives is neither connected nor started.
    RequestAdmission admit(const client_server_protocol::NetworkMessage& message, const QByteArray& userSessionId,
        const QByteArray& connectionId = QByteArray()) const;
    // The same gate for a web API call. A call made with a session takes the session step as a
    // framed message does; one made with a web API token or a password has no session and stands
    // for the user its credentials proved (-1: nobody, only pre-login requests pass).
    RequestAdmission admitWebRequest(
        const client_server_protocol::NetworkMessage& message, qint64 userId, const QByteArray& userSessionId) const;

public slots:
    RequestResult handleStatelessRequest(const client_server_protocol::Request& request, qint64 userId);

private:
    network_message_processor_impl::NetworkMessageProcessorImpl* m_impl;
};
