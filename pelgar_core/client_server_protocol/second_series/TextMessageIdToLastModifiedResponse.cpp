/*
 * Carries a map from text message id to modification time, together with the room and id range it
 * answers for. The constructor with arguments fills the members, and fields() binds each one to an
 * item type and a label in a single table. The macro at the end generates the remaining message
 * methods for the class.
 */
#include "TextMessageIdToLastModifiedResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "MessageItems.h"
#include "NetworkMessageUtil.h"

namespace client_server_protocol {

TextMessageIdToLastModifiedResponse::TextMessageIdToLastModifiedResponse()
    : Response(kType)
{
}

// Takes no error: the base gets a default ResponseError, in keeping with the table, which leaves
// the error item out.
TextMessageIdToLastModifiedResponse::TextMessageIdToLastModifiedResponse(qint32 requestId, qint64 roomId,
    const EntityIdRange& requestedTextMessageIdRange, const QMap<qint64, qint64>& textMessageIdToLastModifiedMap)
    : Response(kType, requestId, ResponseError())
    , m_roomId(roomId)
    , m_requestedTextMessageIdRange(requestedTextMessageIdRange)
    , m_textMessageIdToLastModifiedMap(textMessageIdToLastModifiedMap)
{
}

const MessageFields<TextMessageIdToLastModifiedResponse>& TextMessageIdToLastModifiedResponse::fields()
{
    using R = TextMessageIdToLastModifiedResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::entityIdRangeItems;
    using client_server_protocol_impl::idToLastModifiedText;
    using client_server_protocol_impl::NetworkMessageUtil;
    // Built on the first call and shared by every later one. The map has its own text function.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_requestedTextMessageIdRange, entityIdRangeItems, "m_requestedTextMessageIdRange" },
            { &R::m_textMessageIdToLastModifiedMap, codecItem<NetworkMessageUtil, QMap<qint64, qint64>>,
                "m_textMessageIdToLastModifiedMap",
                field_text::by([](const QMap<qint64, qint64>& map) { return idToLastModifiedText(map); }) },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TextMessageIdToLastModifiedResponse)

} // namespace client_server_protocol
