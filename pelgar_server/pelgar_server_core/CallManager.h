#pragma once

#include "Call.h"
#include "CallEndReason.h"
#include "CallPushNotification.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ClientType;
class Engine;
class GreenTimer;
class PelgarServer;
class TcpConnection;
class UserSession;

// Signals one-to-one calls between users: rings every session of the callee (by event, or by
// push for a session without a connection), tells the caller when a session accepts, stops the
// ringing elsewhere and tells the remaining party how the call ended. Carries no media; calls
// live in memory only. Only the two parties may act on a call: to anyone else it does not exist.
// Main thread only.
class CallManager : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kRingingTimeoutMs = 60000;
    static constexpr qint64 kTickIntervalMs = 1000;

    // The request-processing layer builds the push texts; it is handed in, since that layer
    // depends on the server core. Arguments in order: the callee session's client type, the
    // engine, its push token, call id, room id, caller user id, callee user id, its
    // production-certificate flag and its push encryption key.
    using CallPushNotificationBuilder = std::function<CallPushNotification(const ClientType&, Engine*, const QString&,
        const QByteArray&, qint64, qint64, qint64, bool, const QByteArray&)>;

    explicit CallManager(PelgarServer* server);

    // Until one is set, sessions without a connection cannot be rung.
    void setCallPushNotificationBuilder(const CallPushNotificationBuilder& builder);

    // True when at least one session of the callee was reached and the call is now ringing.
    // A call id that is ringing or accepted cannot be started again.
    bool startCall(UserSession* caller, const QByteArray& callId, qint64 roomId, qint64 calleeUserId);
    // True when the call is accepted afterwards. Only a session of the callee may accept.
    bool acceptCall(UserSession* session, const QByteArray& callId);
    // Cancel or decline while ringing, hang up once accepted; only a session of either party.
    void endCall(UserSession* session, const QByteArray& callId);

    // In start order, ended ones until the next tick.
    QList<Call> calls() const { return m_calls; }

private slots:
    void onTimeout();
    void onUserSessionIsAboutToBeDestroyed(UserSession* session);

private:
    bool sendIncomingCallEvent(const Call& call, UserSession* session);
    bool sendCallPushNotification(const Call& call, UserSession* session);
    bool sendCallAcceptedEvent(const Call& call);
    void sendCallEndedEvent(const QByteArray& userSessionId, const QByteArray& callId, CallEndReason reason);
    // Every session of the user but the one given (which may be empty).
    void sendCallEndedEventToUser(
        qint64 userId, const QByteArray& exceptUserSessionId, const QByteArray& callId, CallEndReason reason);
    // The index in the list, or none.
    std::optional<qsizetype> findCall(const QByteArray& callId) const;
    void endRingingCall(Call& call, UserSession* session);
    TcpConnection* firstConnectionOfUserSession(const QByteArray& userSessionId) const;
    void expireUnansweredCalls();
    void removeEndedCalls();

    PelgarServer* m_server;
    QList<Call> m_calls;
    GreenTimer* m_timer;
    CallPushNotificationBuilder m_callPushNotificationBuilder;
};
