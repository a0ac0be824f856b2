#pragma once

#include "Response.h"

#include <QByteArray>
#include <QMap>

namespace client_server_protocol {

// The summary checksum of the messages of every room of the user, by room id: the
// first step of a client's synchronisation. Travels without its error item.
class TextMessageSummaryChecksumsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(TextMessageSummaryChecksumsResponse)

    TextMessageSummaryChecksumsResponse();
    TextMessageSummaryChecksumsResponse(qint32 requestId, const QMap<qint64, QByteArray>& roomIdToChecksumMap);

    const QMap<qint64, QByteArray>& roomIdToChecksumMap() const { return m_roomIdToChecksumMap; }

private:
    QMap<qint64, QByteArray> m_roomIdToChecksumMap;
};

} // namespace client_server_protocol
