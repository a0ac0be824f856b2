#pragma once

#include "NetworkMessage.h"
#include "ResponseError.h"

namespace client_server_protocol {

// The answer to a request: its id and how it ended.
class Response : public NetworkMessage {
public:
    bool isResponse() const override;

    qint32 requestId() const { return m_requestId; }
    const ResponseError& error() const { return m_error; }

    // The base text that every response nests in its own: Response[m_requestId=.., m_error=..].
    QString toString() const override;

protected:
    // The null response.
    explicit Response(NetworkMessageType type);
    Response(NetworkMessageType type, qint32 requestId, const ResponseError& error);

private:
    template <typename M> friend class MessageFields;

    qint32 m_requestId = 0;
    ResponseError m_error;
};

} // namespace client_server_protocol
