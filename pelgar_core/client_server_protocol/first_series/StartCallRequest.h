#pragma once

#include "Request.h"

#include <QByteArray>

namespace client_server_protocol {

// Calls another user in a room. The call id is the caller's choice, opaque to the server; the
// later call messages repeat it.
class StartCallRequest : public Request {
    PELGAR_NETWORK_MESSAGE(StartCallRequest)

    StartCallRequest();
    StartCallRequest(qint32 requestId, const QByteArray& callId, qint64 roomId, qint64 calleeUserId);

    const QByteArray& callId() const { return m_callId; }
    qint64 roomId() const { return m_roomId; }
    qint64 calleeUserId() const { return m_calleeUserId; }

private:
    QByteArray m_callId;
    qint64 m_roomId = 0;
    qint64 m_calleeUserId = 0;
};

} // namespace client_server_protocol
