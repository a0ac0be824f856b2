/*
 * Carries the id of an issue's text message together with its assignees.
 */
#include "SetIssueAssigneesRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetIssueAssigneesRequest::SetIssueAssigneesRequest()
    : Request(kType)
{
}

// The set is the whole new list, not a change to it: to add user 9 to users 4 and 7, pass 4, 7 and
// 9.
SetIssueAssigneesRequest::SetIssueAssigneesRequest(
    qint32 requestId, qint64 textMessageId, const FlatSet<qint64>& issueAssigneesUserIds)
    : Request(kType, requestId)
    , m_textMessageId(textMessageId)
    , m_issueAssigneesUserIds(issueAssigneesUserIds)
{
}

const MessageFields<SetIssueAssigneesRequest>& SetIssueAssigneesRequest::fields()
{
    using R = SetIssueAssigneesRequest;
    // The set travels as a list of 64-bit ids, after the message id.
    static const MessageFields<R> fields({
        { &R::m_textMessageId, arg_item::Int64, "m_textMessageId" },
        { &R::m_issueAssigneesUserIds, arg_item::Int64List, "m_issueAssigneesUserIds" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetIssueAssigneesRequest)

} // namespace client_server_protocol
