/*
 * Carries one checksum per room, keyed by room id, as a single map. The constructor copies the
 * map, and fields() pairs it with a codec for the wire and a separate function for its text form.
 */
#include "TextMessageSummaryChecksumsResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "MessageItems.h"
#include "NetworkMessageUtil.h"

namespace client_server_protocol {

TextMessageSummaryChecksumsResponse::TextMessageSummaryChecksumsResponse()
    : Response(kType)
{
}

// An empty map is accepted as it is; there is no error variant of this response.
TextMessageSummaryChecksumsResponse::TextMessageSummaryChecksumsResponse(
    qint32 requestId, const QMap<qint64, QByteArray>& roomIdToChecksumMap)
    : Response(kType, requestId, ResponseError())
    , m_roomIdToChecksumMap(roomIdToChecksumMap)
{
}

const MessageFields<TextMessageSummaryChecksumsResponse>& TextMessageSummaryChecksumsResponse::fields()
{
    using R = TextMessageSummaryChecksumsResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::idToChecksumText;
    using client_server_protocol_impl::NetworkMessageUtil;
    // The codec's template argument must name the member's exact map type, so changing one means
    // changing the other.
    static const MessageFields<R> fields(
        {
            { &R::m_roomIdToChecksumMap, codecItem<NetworkMessageUtil, QMap<qint64, QByteArray>>,
                "m_roomIdToChecksumMap",
                field_text::by([](const QMap<qint64, QByteArray>& map) { return idToChecksumText(map); }) },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TextMessageSummaryChecksumsResponse)

} // namespace client_server_protocol
