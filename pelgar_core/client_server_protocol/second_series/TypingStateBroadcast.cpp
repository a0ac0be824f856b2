/*
 * Carries a user's typing state in a room and, optionally, the message being edited. The
 * constructor and the table in fields() cover the same four values.
 */
#include "TypingStateBroadcast.h"

#include "MessageFields.h"
#include "MessageItems.h"

namespace client_server_protocol {

TypingStateBroadcast::TypingStateBroadcast()
    : NetworkMessage(kType, true)
{
}

TypingStateBroadcast::TypingStateBroadcast(qint64 userId, qint64 roomId, bool isTyping, qint64 editingTextMessageId)
    : NetworkMessage(kType, false)
    , m_userId(userId)
    , m_roomId(roomId)
    , m_isTyping(isTyping)
    , m_editingTextMessageId(editingTextMessageId)
{
}

const MessageFields<TypingStateBroadcast>& TypingStateBroadcast::fields()
{
    using R = TypingStateBroadcast;
    using client_server_protocol_impl::Int64UnlessAbsentItem;
    // The -1 given to the item must stay equal to the member's default, which stands for no edited
    // message. The optional field comes last, so leaving it out shifts no other item.
    static const MessageFields<R> fields({
        { &R::m_userId, arg_item::Int64, "m_userId" },
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_isTyping, arg_item::Bool, "m_isTyping" },
        { &R::m_editingTextMessageId, Int64UnlessAbsentItem<-1> {}, "m_editingTextMessageId", field::optionalFrom(4) },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TypingStateBroadcast)

} // namespace client_server_protocol
