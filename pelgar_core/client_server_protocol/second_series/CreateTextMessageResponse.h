#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of creating a text message: its id, or -1 with an error.
class CreateTextMessageResponse : public Response {
    PELGAR_NETWORK_MESSAGE(CreateTextMessageResponse)

    CreateTextMessageResponse();
    CreateTextMessageResponse(qint32 requestId, qint64 createdTextMessageId);
    CreateTextMessageResponse(qint32 requestId, const ResponseError& error);

    qint64 createdTextMessageId() const { return m_createdTextMessageId; }

private:
    qint64 m_createdTextMessageId = -1;
};

} // namespace client_server_protocol
