#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// A message that a response answers; its first item is the id that the sender chose.
class Request : public NetworkMessage {
public:
    bool isRequest() const override;

    qint32 requestId() const { return m_requestId; }

    // A fresh id from one process-wide counter: 1 first, then one more per call, from any
    // thread; wraps in two's complement.
    static qint32 generateRequestId();

protected:
    // The null request.
    explicit Request(NetworkMessageType type);
    Request(NetworkMessageType type, qint32 requestId);

private:
    template <typename M> friend class MessageFields;

    qint32 m_requestId = 0;
};

} // namespace client_server_protocol
