#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of updating a text message: its id, or -1 with an error.
class UpdateTextMessageResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UpdateTextMessageResponse)

    UpdateTextMessageResponse();
    UpdateTextMessageResponse(qint32 requestId, qint64 updatedTextMessageId);
    UpdateTextMessageResponse(qint32 requestId, const ResponseError& error);

    qint64 updatedTextMessageId() const { return m_updatedTextMessageId; }

private:
    qint64 m_updatedTextMessageId = -1;
};

} // namespace client_server_protocol
