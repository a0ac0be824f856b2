#pragma once

#include "Request.h"

#include <QList>

namespace client_server_protocol {

// Reports when the sender's user read text messages: one instant (milliseconds since 1970
// UTC) per id at the same position, or none, which means now for every id. Ids keep their
// order and repeats. Older clients send no instants.
class SetTextMessagesReadTimestampsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetTextMessagesReadTimestampsRequest)

    SetTextMessagesReadTimestampsRequest();
    SetTextMessagesReadTimestampsRequest(
        qint32 requestId, const QList<qint64>& textMessageIds, const QList<qint64>& readTimestamps);

    QList<qint64> textMessageIds() const { return m_textMessageIds; }
    QList<qint64> readTimestamps() const { return m_readTimestamps; }

private:
    QList<qint64> m_textMessageIds;
    QList<qint64> m_readTimestamps;
};

} // namespace client_server_protocol
