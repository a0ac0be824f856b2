/*
 * Keeps the one-to-one calls in a list in memory and relays their ringing, acceptance and end
 * between the sessions of caller and callee. startCall rings the callee and lists the call only if
 * a session was reached; acceptCall and endCall find it by id, check the user, notify the sessions
 * concerned and change its state. Ended calls are only marked; the timer's tick clears them, after
 * expiring those that rang too long. The destruction of a session ends the calls bound to it. The
 * list has no lock, so all of this counts on running in one thread.
 */
#include "CallManager.h"

#include "CallAcceptedEvent.h"
#include "CallEndedEvent.h"
#include "GreenTimer.h"
#include "IncomingCallEvent.h"
#include "LogRateLimiter.h"
#include "PelgarServer.h"
#include "PushNotificationSender.h"
#include "TcpConnection.h"
#include "TcpConnectionPool.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UtcClock.h"

#include <QDebug>

namespace {

QString callLogHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QString callLogParty(const char* label, qint64 userId, const QByteArray& userSessionId)
{
    return QStringLiteral("\n  %1: %2, session: %3")
        .arg(QLatin1String(label), QString::number(userId), callLogHex(userSessionId));
}

} // namespace

CallManager::CallManager(PelgarServer* server)
    : QObject(server)
    , m_server(server)
    , m_timer(new GreenTimer(this))
{
    connect(m_timer, &GreenTimer::timeout, this, &CallManager::onTimeout);
    m_timer->setInterval(kTickIntervalMs);
    m_timer->start();
    // A call must not outlive the session of a party: nobody could end it any more.
    connect(server->userSessionPool(), &UserSessionPool::userSessionIsAboutToBeDestroyed, this,
        &CallManager::onUserSessionIsAboutToBeDestroyed);
}

void CallManager::setCallPushNotificationBuilder(const CallPushNotificationBuilder& builder)
{
    m_callPushNotificationBuilder = builder;
}

// True when at least one session of the callee was sent an event or a push notification; false for
// a live call id or a callee who cannot be reached.
bool CallManager::startCall(UserSession* caller, const QByteArray& callId, qint64 roomId, qint64 calleeUserId)
{
    qDebug().noquote() << QStringLiteral("Start call request received\n  callId: ") + callLogHex(callId)
            + callLogParty("caller", caller->userId(), caller->userSessionId()) + QStringLiteral("\n  callee: ")
            + QString::number(calleeUserId) + QLatin1Char('\n');
    const std::optional<qsizetype> existing = findCall(callId);
    if (existing) {
        if (m_calls.at(*existing).isLive()) {
            // A second call under a live id would make accept and end act on the wrong one.
            qDebug().noquote() << QStringLiteral("Call already in progress\n  callId: ") + callLogHex(callId)
                    + QLatin1Char('\n');
            return false;
        }
        // An ended call stays listed until the next tick. Removing it here keeps ids unique, which
        // findCall needs, as it returns the first match.
        m_calls.removeAt(*existing);
    }
    const Call call(
        callId, roomId, CallParty(caller->userId(), caller->userSessionId()), calleeUserId, UtcClock::nowMillis());
    bool isReached = false;
    // No stop at the first success: the callee may answer on whichever session rings.
    for (UserSession* session : m_server->userSessionPool()->userSessionsByUserId(calleeUserId)) {
        if (sendIncomingCallEvent(call, session)) {
            isReached = true;
        }
    }
    // The unreached call is not listed, so the same id can be tried again at once.
    if (!isReached) {
        return false;
    }
    m_calls.append(call);
    return true;
}

// Push is the fallback for a session without a connection, so a connected session is not rung
// twice.
bool CallManager::sendIncomingCallEvent(const Call& call, UserSession* session)
{
    TcpConnection* connection = firstConnectionOfUserSession(session->userSessionId());
    if (connection == nullptr) {
        return sendCallPushNotification(call, session);
    }
    connection->sendToClient(
        client_server_protocol::IncomingCallEvent(call.callId(), call.roomId(), call.caller().userId()));
    qDebug().noquote() << QStringLiteral("Incoming call event sent\n  callId: ") + callLogHex(call.callId())
            + callLogParty("caller", call.caller().userId(), call.caller().userSessionId())
            + callLogParty("callee", session->userId(), session->userSessionId()) + QLatin1Char('\n');
    return true;
}

bool CallManager::sendCallPushNotification(const Call& call, UserSession* session)
{
    const QString pushToken = session->pushToken();
    if (pushToken.isEmpty()) {
        return false;
    }
    if (!m_callPushNotificationBuilder) {
        qWarning() << "No builder of call push notifications is set; a session without a connection is not rung.";
        return false;
    }
    const CallPushNotification notification = m_callPushNotificationBuilder(session->clientType(), m_server->engine(),
        pushToken, call.callId(), call.roomId(), call.caller().userId(), call.callee().userId(),
        session->isClientSignedByProductionCertificate(), session->pushNotificationEncryptionKey());
    m_server->pushNotificationSender()->sendIncomingCallNotification(notification);
    // True means handed to the sender, not delivered; startCall counts the session as reached all
    // the same.
    return true;
}

bool CallManager::acceptCall(UserSession* session, const QByteArray& callId)
{
    qDebug().noquote() << QStringLiteral("Accept call request received\n  callId: ") + callLogHex(callId)
            + callLogParty("callee", session->userId(), session->userSessionId()) + QLatin1Char('\n');
    const std::optional<qsizetype> index = findCall(callId);
    // Compared by user, not by session: a ringing call has no callee session yet, and whichever
    // session accepts first becomes it.
    if (!index || m_calls.at(*index).callee().userId() != session->userId()) {
        return false;
    }
    // A reference into the list, good only while no call is added or removed; what runs below may
    // change the call but not the list.
    Call& call = m_calls[*index];
    if (call.state() == CallState::Ringing) {
        // The caller is told first, because the outcome decides what the callee's other sessions
        // hear: AnsweredElsewhere if the caller has a connection, Failed if not. The accepting
        // session gets no event in either case; it learns the result from the return value.
        if (!sendCallAcceptedEvent(call)) {
            call.end();
            // The other sessions of the callee would otherwise ring until the time-out.
            sendCallEndedEventToUser(session->userId(), session->userSessionId(), callId, CallEndReason::Failed);
        } else {
            sendCallEndedEventToUser(
                session->userId(), session->userSessionId(), callId, CallEndReason::AnsweredElsewhere);
            call.accept(session->userSessionId());
        }
    }
    // An ended call, including one that has just failed above, gives false.
    return call.state() == CallState::Accepted;
}

bool CallManager::sendCallAcceptedEvent(const Call& call)
{
    TcpConnection* connection = firstConnectionOfUserSession(call.caller().userSessionId());
    if (connection == nullptr) {
        return false;
    }
    connection->sendToClient(client_server_protocol::CallAcceptedEvent(call.callId()));
    qDebug().noquote() << QStringLiteral("Call accepted event sent\n  callId: ") + callLogHex(call.callId())
            + callLogParty("caller", call.caller().userId(), call.caller().userSessionId())
            + QStringLiteral("\n  callee: ") + QString::number(call.callee().userId()) + QLatin1Char('\n');
    return true;
}

void CallManager::endCall(UserSession* session, const QByteArray& callId)
{
    qDebug().noquote() << QStringLiteral("End call command received\n  callId: ") + callLogHex(callId)
            + callLogParty("userId", session->userId(), session->userSessionId()) + QLatin1Char('\n');
    const std::optional<qsizetype> index = findCall(callId);
    const qint64 userId = session->userId();
    // An unknown id and a user who is no party to the call are treated alike: logged, with nothing
    // sent and nothing changed.
    if (!index || (m_calls.at(*index).caller().userId() != userId && m_calls.at(*index).callee().userId() != userId)) {
        qDebug().noquote() << QStringLiteral("Call not found\n  callId: ") + callLogHex(callId) + QLatin1Char('\n');
        return;
    }
    Call& call = m_calls[*index];
    switch (call.state()) {
    case CallState::Ringing:
        endRingingCall(call, session);
        break;
    case CallState::Accepted:
        // Once accepted, the call is tied to one session on each side, so only the other side's
        // session is told.
        if (userId == call.caller().userId()) {
            sendCallEndedEvent(call.callee().userSessionId(), callId, CallEndReason::RemoteEnded);
        } else {
            sendCallEndedEvent(call.caller().userSessionId(), callId, CallEndReason::RemoteEnded);
        }
        call.end();
        break;
    case CallState::Ended:
        break;
    }
}

// No callee session is fixed yet, so a cancel by the caller goes to all the callee's sessions. A
// decline by one callee session stops the others with DeclinedElsewhere and tells the caller's
// session Declined.
void CallManager::endRingingCall(Call& call, UserSession* session)
{
    if (session->userId() == call.caller().userId()) {
        sendCallEndedEventToUser(call.callee().userId(), QByteArray(), call.callId(), CallEndReason::Canceled);
    } else {
        sendCallEndedEventToUser(
            session->userId(), session->userSessionId(), call.callId(), CallEndReason::DeclinedElsewhere);
        sendCallEndedEvent(call.caller().userSessionId(), call.callId(), CallEndReason::Declined);
    }
    // Marked, not removed: endCall still holds a reference to this list element.
    call.end();
}

void CallManager::sendCallEndedEvent(const QByteArray& userSessionId, const QByteArray& callId, CallEndReason reason)
{
    const QString details = QStringLiteral("\n  callId:  ") + callLogHex(callId) + QStringLiteral("\n  reason:  ")
        + reason.name() + QStringLiteral("\n  session: ") + callLogHex(userSessionId) + QLatin1Char('\n');
    // There is no push fallback here: a session without a connection gets no end event, only a
    // warning is logged.
    TcpConnection* connection = firstConnectionOfUserSession(userSessionId);
    if (connection == nullptr) {
        REDUV_LIMITED_WARNING().noquote()
            << QStringLiteral("Unable to send CallEndedEvent (connection not found)") + details;
        return;
    }
    connection->sendToClient(client_server_protocol::CallEndedEvent(callId, reason));
    qDebug().noquote() << QStringLiteral("Call ended event sent") + details;
}

void CallManager::sendCallEndedEventToUser(
    qint64 userId, const QByteArray& exceptUserSessionId, const QByteArray& callId, CallEndReason reason)
{
    for (UserSession* session : m_server->userSessionPool()->userSessionsByUserId(userId)) {
        if (session->userSessionId() != exceptUserSessionId) {
            sendCallEndedEvent(session->userSessionId(), callId, reason);
        }
    }
}

// Returns an index, not a pointer; it goes stale as soon as a call before it is removed.
std::optional<qsizetype> CallManager::findCall(const QByteArray& callId) const
{
    for (qsizetype i = 0; i < m_calls.size(); ++i) {
        if (m_calls.at(i).callId() == callId) {
            return i;
        }
    }
    return std::nullopt;
}

// Null when the session has no connection at the moment; callers must check. With several
// connections only the first is used, so a session gets an event once.
TcpConnection* CallManager::firstConnectionOfUserSession(const QByteArray& userSessionId) const
{
    const TcpConnectionList connections = m_server->tcpConnectionPool()->connectionsByUserSessionId(userSessionId);
    return connections.isEmpty() ? nullptr : connections.first();
}

void CallManager::onTimeout()
{
    expireUnansweredCalls();
    removeEndedCalls();
}

void CallManager::expireUnansweredCalls()
{
    const qint64 now = UtcClock::nowMillis();
    // No increment in the header: after a removal the next call has moved to index i, and stepping
    // on would skip it.
    for (qsizetype i = 0; i < m_calls.size();) {
        // A copy, so that the ids stay valid whatever happens to the list element.
        const Call call = m_calls.at(i);
        // Strictly later: a call started at 1000 still rings when the clock reads 1000 +
        // kRingingTimeoutMs and expires at the first tick after that. Accepted calls have no time
        // limit here.
        if (call.state() == CallState::Ringing && call.startTimeUtcMillis() + kRingingTimeoutMs < now) {
            sendCallEndedEvent(call.caller().userSessionId(), call.callId(), CallEndReason::Unanswered);
            sendCallEndedEventToUser(call.callee().userId(), QByteArray(), call.callId(), CallEndReason::Unanswered);
            // Removed directly instead of being marked as ended, since both parties have been
            // told.
            m_calls.removeAt(i);
        } else {
            ++i;
        }
    }
}

void CallManager::removeEndedCalls()
{
    m_calls.removeIf([](const Call& call) { return call.state() == CallState::Ended; });
}

// Runs while the session still exists, so its id can be read. Calls are only marked as ended,
// because removing them would upset the loop over the list.
void CallManager::onUserSessionIsAboutToBeDestroyed(UserSession* session)
{
    const QByteArray sessionId = session->userSessionId();
    for (Call& call : m_calls) {
        // Only the caller's session matters while ringing. When a callee session goes, the call
        // rings on for the others, until one answers or the time-out ends it.
        if (call.state() == CallState::Ringing && call.caller().userSessionId() == sessionId) {
            sendCallEndedEventToUser(call.callee().userId(), sessionId, call.callId(), CallEndReason::RemoteEnded);
            call.end();
        } else if (call.state() == CallState::Accepted) {
            // The session that remains is told; the one being destroyed gets no event.
            if (call.caller().userSessionId() == sessionId) {
                sendCallEndedEvent(call.callee().userSessionId(), call.callId(), CallEndReason::RemoteEnded);
                call.end();
            } else if (call.callee().userSessionId() == sessionId) {
                sendCallEndedEvent(call.caller().userSessionId(), call.callId(), CallEndReason::RemoteEnded);
                call.end();
            }
        }
    }
}
