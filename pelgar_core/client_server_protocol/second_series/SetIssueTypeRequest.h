#pragma once

#include "IssueType.h"
#include "Request.h"

namespace client_server_protocol {

// Sets the issue type of a text message. An undefined number reads as Task, and the request
// tells that it was undefined so that it can be refused.
class SetIssueTypeRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetIssueTypeRequest)

    SetIssueTypeRequest();

    qint64 textMessageId() const { return m_textMessageId; }
    IssueType issueType() const { return m_issueType; }
    // Whether the number read was undefined: issueType() is then the fallback.
    bool isIssueTypeUndefined() const { return m_isIssueTypeUndefined; }

private:
    qint64 m_textMessageId = 0;
    IssueType m_issueType = IssueType::Task;
    bool m_isIssueTypeUndefined = false;
};

} // namespace client_server_protocol
