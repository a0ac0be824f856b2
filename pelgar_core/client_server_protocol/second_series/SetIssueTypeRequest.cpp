/*
 * Maps a type change to a message id and a one-byte type number.
 */
#include "SetIssueTypeRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetIssueTypeRequest::SetIssueTypeRequest()
    : Request(kType)
{
}

const MessageFields<SetIssueTypeRequest>& SetIssueTypeRequest::fields()
{
    using R = SetIssueTypeRequest;
    // Reading fills m_isIssueTypeUndefined along with the type, since the fallback alone looks
    // like a real choice of Task.
    static const MessageFields<R> fields(
        {
            { &R::m_textMessageId, arg_item::Int64, "m_textMessageId" },
            { &R::m_issueType, arg_item::Int8, "m_issueType.name()", field::undefinedFlag(&R::m_isIssueTypeUndefined) },
        },
        { .printsNullFlag = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetIssueTypeRequest)

} // namespace client_server_protocol
