#pragma once

#include "CallParty.h"

#include <QByteArray>
#include <QtGlobal>

enum class CallState : int {
    Ringing = 0,
    Accepted = 1,
    Ended = 2,
};

// One one-to-one call as the call manager keeps it, in memory only.
class Call {
public:
    // Ringing, the callee without a session.
    Call(const QByteArray& callId, qint64 roomId, const CallParty& caller, qint64 calleeUserId,
        qint64 startTimeUtcMillis);

    QByteArray callId() const { return m_callId; }
    qint64 startTimeUtcMillis() const { return m_startTimeUtcMillis; }
    CallState state() const { return m_state; }
    // Ringing or accepted.
    bool isLive() const { return m_state != CallState::Ended; }
    qint64 roomId() const { return m_roomId; }
    CallParty caller() const { return m_caller; }
    CallParty callee() const { return m_callee; }

    // Acts only on a ringing call: accepted by that session of the callee.
    void accept(const QByteArray& calleeUserSessionId);
    void end();

private:
    QByteArray m_callId;
    qint64 m_startTimeUtcMillis;
    CallState m_state = CallState::Ringing;
    qint64 m_roomId;
    CallParty m_caller;
    CallParty m_callee;
};
