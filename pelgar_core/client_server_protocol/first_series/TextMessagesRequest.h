#pragma once

#include "Request.h"

#include <QList>

namespace client_server_protocol {

// Asks for text messages by id. The ids travel packed, 8 bytes each; read back they are
// ascending, each once.
class TextMessagesRequest : public Request {
    PELGAR_NETWORK_MESSAGE(TextMessagesRequest)

    TextMessagesRequest();
    TextMessagesRequest(qint32 requestId, const QList<qint64>& textMessageIds);

    QList<qint64> textMessageIds() const { return m_textMessageIds; }

private:
    QList<qint64> m_textMessageIds;
};

} // namespace client_server_protocol
