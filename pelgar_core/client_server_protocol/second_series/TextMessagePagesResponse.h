#pragma once

#include "EntityPageList.h"
#include "Response.h"

namespace client_server_protocol {

// The pages of a room's messages, each with its first and last id and checksum: the
// second step of a client's synchronisation. Travels without its error item.
class TextMessagePagesResponse : public Response {
    PELGAR_NETWORK_MESSAGE(TextMessagePagesResponse)

    TextMessagePagesResponse();
    TextMessagePagesResponse(qint32 requestId, qint64 roomId, const EntityPageList& textMessagePages);

    qint64 roomId() const { return m_roomId; }
    const EntityPageList& textMessagePages() const { return m_textMessagePages; }

private:
    qint64 m_roomId = 0;
    EntityPageList m_textMessagePages;
};

} // namespace client_server_protocol
