#pragma once

#include "FlatSet.h"
#include "Request.h"

namespace client_server_protocol {

// Sets the complete list of users assigned to an issue; none for an empty set.
class SetIssueAssigneesRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetIssueAssigneesRequest)

    SetIssueAssigneesRequest();
    SetIssueAssigneesRequest(qint32 requestId, qint64 textMessageId, const FlatSet<qint64>& issueAssigneesUserIds);

    qint64 textMessageId() const { return m_textMessageId; }
    const FlatSet<qint64>& issueAssigneesUserIds() const { return m_issueAssigneesUserIds; }

private:
    qint64 m_textMessageId = 0;
    FlatSet<qint64> m_issueAssigneesUserIds;
};

} // namespace client_server_protocol
