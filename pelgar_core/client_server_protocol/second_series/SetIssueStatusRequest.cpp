/*
 * Maps a status change to a message id and a one-byte status number.
 */
#include "SetIssueStatusRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetIssueStatusRequest::SetIssueStatusRequest()
    : Request(kType)
{
}

const MessageFields<SetIssueStatusRequest>& SetIssueStatusRequest::fields()
{
    using R = SetIssueStatusRequest;
    // The undefined flag is no item of its own: reading the status sets it when the number matches
    // no known status.
    static const MessageFields<R> fields(
        {
            { &R::m_textMessageId, arg_item::Int64, "m_textMessageId" },
            { &R::m_issueStatus, arg_item::Int8, "m_issueStatus.name()",
                field::undefinedFlag(&R::m_isIssueStatusUndefined) },
        },
        { .printsNullFlag = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetIssueStatusRequest)

} // namespace client_server_protocol
