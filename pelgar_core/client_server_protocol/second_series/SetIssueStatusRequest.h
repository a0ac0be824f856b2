#pragma once

#include "IssueStatus.h"
#include "Request.h"

namespace client_server_protocol {

// Sets the issue status of a text message. An undefined number reads as Backlog, and the request
// tells that it was undefined so that it can be refused.
class SetIssueStatusRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetIssueStatusRequest)

    SetIssueStatusRequest();

    qint64 textMessageId() const { return m_textMessageId; }
    IssueStatus issueStatus() const { return m_issueStatus; }
    // Whether the number read was undefined: issueStatus() is then the fallback.
    bool isIssueStatusUndefined() const { return m_isIssueStatusUndefined; }

private:
    qint64 m_textMessageId = 0;
    IssueStatus m_issueStatus = IssueStatus::Backlog;
    bool m_isIssueStatusUndefined = false;
};

} // namespace client_server_protocol
