/*
 * Maps a text message id and a reaction text to message items, with its own choices for logging
 * and printing.
 */
#include "SetTextMessageUserReactionRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetTextMessageUserReactionRequest::SetTextMessageUserReactionRequest()
    : Request(kType)
{
}

const MessageFields<SetTextMessageUserReactionRequest>& SetTextMessageUserReactionRequest::fields()
{
    using R = SetTextMessageUserReactionRequest;
    // The reaction has no undefined flag, as an empty text is valid. The options leave the null
    // flag out of the text form and label the request id m_requestId.
    static const MessageFields<R> fields(
        {
            { &R::m_textMessageId, arg_item::Int64, "m_textMessageId" },
            { &R::m_reactionUnicodeText, arg_item::String, "m_reactionUnicodeText" },
        },
        { .log = FieldLog::ReaderError, .printsNullFlag = false, .requestIdLabel = "m_requestId" });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetTextMessageUserReactionRequest)

} // namespace client_server_protocol
