/*
 * Carries each client message from its connection to a handler, a relay or a refusal.
 * onNetworkMessage times process, which runs processAdmitted inside a catch for storage failures;
 * processAdmitted asks admit for a verdict and acts on it. The verdict holds a handler, an answer
 * to send, or neither, and neither means a permitted message to be relayed. Messages too large to
 * read and pings answered by the socket workers arrive through entry points of their own and do
 * not pass admit.
 */
#include "NetworkMessageProcessorImpl.h"

#include "CommitGate.h"
#include "DataLayerException.h"
#include "Engine.h"
#include "LogRateLimiter.h"
#include "NetworkMessage.h"
#include "NetworkMessageProcessorStats.h"
#include "PelgarServer.h"
#include "PermissionChecker.h"
#include "PermissionReasonTexts.h"
#include "Request.h"
#include "RequestHandler.h"
#include "RequestHandlerFactory.h"
#include "Response.h"
#include "ServerErrorEvent.h"
#include "TcpConnection.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionExpirer.h"
#include "UserSessionPool.h"
#include "handlers/media/DirectRelays.h"

#include <QDebug>
#include <QPointer>

using client_server_protocol::NetworkMessage;
using client_server_protocol::NetworkMessageType;
using client_server_protocol::Request;
using client_server_protocol::ResponseError;
using client_server_protocol::ServerErrorEvent;

namespace network_message_processor_impl {

namespace {

// For a message that finds neither a handler nor a relay; the text gives its type as a number.
QSharedPointer<NetworkMessage> unhandledCaseEvent(const NetworkMessage& message)
{
    return QSharedPointer<NetworkMessage>(
        new ServerErrorEvent(QStringLiteral("Unhandled case: ") + QString::number(message.type().value())));
}

// The request's own error response with CommonError and the text where it has one, a
// ServerErrorEvent otherwise.
QSharedPointer<NetworkMessage> refusingAnswer(const NetworkMessage& message, const QString& text)
{
    if (message.isRequest()) {
        QSharedPointer<NetworkMessage> response
            = NetworkMessage::createErrorResponse(static_cast<const Request&>(message), ResponseError(text));
        if (response) {
            return response;
        }
    }
    return QSharedPointer<NetworkMessage>(new ServerErrorEvent(text));
}

// Followed by what was refused.
QString loginFirstText()
{
    return QStringLiteral("You need to login first to perform this action: ");
}

// A session whose user was blocked, deleted, renamed or given a new password after its login:
// the web refuses such a user at once, and so does this road, though the session lingers.
Permission endingSessionDenial(Engine* engine, qint64 userId)
{
    const User user = engine->userEngine()->userByUserId(userId);
    // A user who is gone or not active is told of the status. One who is still active has an
    // ending session for another reason, so the account-changed text fits.
    if (user.isNull() || user.status() != UserStatus::Active) {
        return Permission::denied(permission_reason_texts::userStatusMustBeActive());
    }
    return Permission::denied(UserSession::accountChangedText());
}

} // namespace

UserSession* keepPingRoundTrips(
    PelgarServer* server, const TcpConnection* connection, const QList<qint16>& roundTripTimesInMillis)
{
    // A connection not yet bound to a session has no history to add to. That is ordinary and stays
    // unlogged, unlike a session id that finds nothing.
    if (connection == nullptr || connection->userSessionId().isEmpty()) {
        return nullptr;
    }
    UserSession* session = server->userSessionPool()->findByUserSessionId(connection->userSessionId());
    if (session == nullptr) {
        REDUV_LIMITED_CRITICAL().noquote()
            << "UserSession not found by userSessionId=" + QString::fromLatin1(connection->userSessionId().toHex());
        return nullptr;
    }
    for (const qint16 roundTrip : roundTripTimesInMillis) {
        session->pingTimes().append(roundTrip);
    }
    return session;
}

NetworkMessageProcessorImpl::NetworkMessageProcessorImpl(PelgarServer* server, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_stats(new NetworkMessageProcessorStats(this))
{
}

void NetworkMessageProcessorImpl::onMessageRefused(quint16 type, qint64 size, qint32 limit, TcpConnection* connection)
{
    // The type comes unsigned and is looked up as signed: 65535 is looked up as -1 and, if that
    // has no name, shown as "65535".
    const NetworkMessageType messageType { qint16(type) };
    const char* literalName = NetworkMessageType::literalName(messageType.value());
    const QString name = literalName != nullptr ? QString::fromLatin1(literalName) : QString::number(type);
    const bool isPreLogin
        = messageType.kind() == NetworkMessageType::Kind::Request && isPreLoginRequestType(messageType);
    // Its client may well close on the answer, as one does whose first chunk came right behind its
    // login, before the login's answer allowed a session's larger frames: the log says what it was.
    static LogRateLimiter log;
    log.passLine(QtWarningMsg, [name, size, limit](QDebug& line) {
        line.noquote() << "Refused the message" << name << "of" << size << "bytes, larger than the" << limit
                       << "bytes its connection takes now.";
    });
    // A pre-login type skips this test, since it needs no session, and is told about its size
    // instead.
    if (!isPreLogin && m_server->userSessionPool()->findByUserSessionId(connection->userSessionId()) == nullptr) {
        connection->sendToClient(ServerErrorEvent(loginFirstText() + name));
        return;
    }
    connection->sendToClient(
        ServerErrorEvent(QStringLiteral("The message %1 of %2 bytes is larger than the %3 bytes allowed and was not "
                                        "handled.")
                             .arg(name)
                             .arg(size)
                             .arg(limit)));
}

void NetworkMessageProcessorImpl::onPingsAnswered(
    const QList<qint16>& previousRoundTripTimes, qint64 count, qint64 handlingNanos, TcpConnection* connection)
{
    // A ping is activity of its session as any other message is, though it never came here.
    if (UserSession* session = keepPingRoundTrips(m_server, connection, previousRoundTripTimes)) {
        session->userSessionExpirer()->touch();
    }
    // Counted even when no session was found, as the pings were answered all the same.
    m_stats->addSamples(NetworkMessageType::PingRequest, count, handlingNanos);
}

void NetworkMessageProcessorImpl::onNetworkMessage(const NetworkMessage& message, TcpConnection* connection)
{
    // One clock serves all messages, so a nested call would restart it. Storage failures are
    // caught inside process, so such messages are timed too; work a handler does after its start
    // has returned is not included.
    m_stats->onProcessingStarted();
    process(message, connection);
    m_stats->onProcessingFinished(message.type());
}

RequestAdmission NetworkMessageProcessorImpl::admit(const NetworkMessage& message, const QByteArray& userSessionId,
    const QByteArray& connectionId, qint64 userIdWithoutSession)
{
    // Called for each message that enters the gate, including those refused below.
    CommitGate::instance().requestTaken();
    RequestAdmission admission;
    // Pre-login requests leave here, so they touch no session timer and are not put to the
    // permission checker.
    if (message.isRequest() && isPreLoginRequestType(message.type())) {
        admission.handler = createPreLoginRequestHandler(message, m_server, connectionId);
        if (admission.handler == nullptr) {
            admission.answer = unhandledCaseEvent(message);
        }
        return admission;
    }

    qint64 userId = userIdWithoutSession;
    UserSession* session = nullptr;
    // Any value but -1 names a user the caller has already proved: the lookup, the timer and the
    // ending test are skipped and session stays null.
    if (userId == -1) {
        session = m_server->userSessionPool()->findByUserSessionId(userSessionId);
        if (session == nullptr) {
            admission.answer
                = QSharedPointer<NetworkMessage>(new ServerErrorEvent(loginFirstText() + message.toString()));
            return admission;
        }
        // Restarted before the ending and permission tests, so a message that is then refused
        // still counts as activity.
        session->userSessionExpirer()->touch();
        userId = session->userId();
        if (session->isEnding()) {
            const Permission denial = endingSessionDenial(m_server->engine(), userId);
            // Logged here because this path returns before checkPermission, which logs its own
            // denials.
            logPermissionDenial(message.type(), userId, m_server->engine(), denial.reasonText());
            admission.answer = refusingAnswer(message, denial.toString());
            return admission;
        }
    }

    // Applies to relayed messages as well as to requests.
    const Permission permission = checkPermission(message, userId);
    if (!permission.isGranted()) {
        admission.answer = refusingAnswer(message, permission.toString());
        return admission;
    }

    if (message.isRequest()) {
        admission.handler = createRequestHandler(
            message, userId, session != nullptr ? session->userSessionId() : QByteArray(), m_server, connectionId);
        if (admission.handler == nullptr) {
            admission.answer = unhandledCaseEvent(message);
        }
        return admission;
    }
    // Neither handler nor answer is set: a permitted message that is not a request, left to the
    // caller to relay. The session is null when the caller gave a user instead.
    admission.session = session;
    return admission;
}

void NetworkMessageProcessorImpl::process(const NetworkMessage& message, TcpConnection* connection)
{
    // A handler answers its own storage failures; these are the gate's and the relays'.
    const QPointer<TcpConnection> connectionGuard(connection);
    // Set by processAdmitted before the handler is started, so the catch below knows it even when
    // start throws. As a QPointer it reads null if the handler has been deleted by then.
    QPointer<RequestHandler> handler;
    try {
        processAdmitted(message, connection, handler);
    } catch (const DataLayerException& exception) {
        qCritical() << exception.toString();
        if (handler != nullptr) {
            // Started, and failed before it could answer: it must not answer later as well.
            handler->disconnect();
            handler->deleteLater();
        }
        // The connection can be deleted while its message is processed; the guard then reads null,
        // while the raw pointer would dangle.
        if (connectionGuard != nullptr) {
            connection->sendToClient(*refusingAnswer(message, QString::fromUtf8(exception.what())));
        }
    }
}

void NetworkMessageProcessorImpl::processAdmitted(
    const NetworkMessage& message, TcpConnection* connection, QPointer<RequestHandler>& handler)
{
    const RequestAdmission admission = admit(message, connection->userSessionId(), connection->connectionId());
    if (admission.handler != nullptr) {
        handler = admission.handler;
        // Connected before start, or an answer emitted during start would have no receiver. With
        // the connection as receiver, Qt drops the link if the connection is destroyed first.
        QObject::connect(
            admission.handler, &RequestHandler::responseCreated, connection, &TcpConnection::sendToClientWithDeletion);
        admission.handler->start();
        return;
    }
    if (admission.answer) {
        connection->sendToClient(*admission.answer);
        return;
    }
    // False is taken to mean that nothing relays this type, and the sender is told so rather than
    // left without a reply.
    if (!relayDirectly(message, m_server, admission.session, connection)) {
        connection->sendToClient(*unhandledCaseEvent(message));
    }
}

Permission NetworkMessageProcessorImpl::checkPermission(const NetworkMessage& message, qint64 userId) const
{
    // The checker is made anew for each call and keeps nothing between messages.
    const Permission permission = PermissionChecker(userId, m_server->engine()).checkPermission(message);
    if (!permission.isGranted()) {
        logPermissionDenial(message.type(), userId, m_server->engine(), permission.reasonText());
    }
    return permission;
}

} // namespace network_message_processor_impl
