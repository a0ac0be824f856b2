/*
 * Declares a request with one field of its own, the text message id, which callers can read but
 * not change.
 */
#pragma once

#include "Request.h"

namespace client_server_protocol {

// Deletes a text message.
class DeleteTextMessageRequest : public Request {
    PELGAR_NETWORK_MESSAGE(DeleteTextMessageRequest)

    DeleteTextMessageRequest();
    DeleteTextMessageRequest(qint32 requestId, qint64 textMessageId);

    qint64 textMessageId() const { return m_textMessageId; }

private:
    // Stays 0 in a default-constructed request.
    qint64 m_textMessageId = 0;
};

} // namespace client_server_protocol
