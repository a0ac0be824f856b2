#pragma once

#include "pelgar_server_control_protocol/ControlNetworkMessage.h"

namespace pelgar_server_control_protocol {

// The control server's answer to a ping, with the server's clock sent back.
class PingResponse : public Response {
public:
    PingResponse();
    PingResponse(qint32 requestId, qint64 clientTimestampUtcMillis);
    static PingResponse fromArgs(const ArgList& args);

    qint64 clientTimestampUtcMillis() const { return m_clientTimestampUtcMillis; }

    ArgList toArgs() const override;
    QString toString() const override;

private:
    qint64 m_clientTimestampUtcMillis = 0;
};

} // namespace pelgar_server_control_protocol
