#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Sets the sender's reaction text on a text message; an empty text is a valid one.
class SetTextMessageUserReactionRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetTextMessageUserReactionRequest)

    SetTextMessageUserReactionRequest();

    qint64 textMessageId() const { return m_textMessageId; }
    QString reactionUnicodeText() const { return m_reactionUnicodeText; }

private:
    qint64 m_textMessageId = 0;
    QString m_reactionUnicodeText;
};

} // namespace client_server_protocol
