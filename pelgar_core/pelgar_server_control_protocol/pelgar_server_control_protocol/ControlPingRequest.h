/*
 * Declares the ping request, a value filled by its constructor or by fromArgs and without setters.
 */
#pragma once

#include "pelgar_server_control_protocol/ControlNetworkMessage.h"

namespace pelgar_server_control_protocol {

// The server's keep-alive, with its clock and its process.
class PingRequest : public Request {
public:
    PingRequest();
    // Makes a message that is not null whatever the numbers are, so 0 is a valid value in each
    // place.
    PingRequest(qint32 requestId, qint64 clientTimestampUtcMillis, qint64 processId);
    static PingRequest fromArgs(const ArgList& args);

    qint64 clientTimestampUtcMillis() const { return m_clientTimestampUtcMillis; }
    qint64 processId() const { return m_processId; }

    ArgList toArgs() const override;
    QString toString() const override;

private:
    qint64 m_clientTimestampUtcMillis = 0;
    qint64 m_processId = 0;
};

} // namespace pelgar_server_control_protocol
