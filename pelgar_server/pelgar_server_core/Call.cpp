/*
 * Moves a call from ringing to accepted or ended: accept leaves other states alone, while end
 * applies from any state and is final.
 */
#include "Call.h"

Call::Call(
    const QByteArray& callId, qint64 roomId, const CallParty& caller, qint64 calleeUserId, qint64 startTimeUtcMillis)
    : m_callId(callId)
    , m_startTimeUtcMillis(startTimeUtcMillis)
    , m_roomId(roomId)
    , m_caller(caller)
    , m_callee(calleeUserId)
{
}

void Call::accept(const QByteArray& calleeUserSessionId)
{
    if (m_state != CallState::Ringing) {
        return;
    }
    m_state = CallState::Accepted;
    m_callee = CallParty(m_callee.userId(), calleeUserSessionId);
}

void Call::end()
{
    m_state = CallState::Ended;
}
