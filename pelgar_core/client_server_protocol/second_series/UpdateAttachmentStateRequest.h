#pragma once

#include "AttachmentState.h"
#include "Request.h"

namespace client_server_protocol {

// Sets the state that the client reports for an attachment. An undefined number reads as
// Initial, and the request tells that it was undefined so that it can be refused.
class UpdateAttachmentStateRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UpdateAttachmentStateRequest)

    UpdateAttachmentStateRequest();

    qint64 attachmentId() const { return m_attachmentId; }
    AttachmentState attachmentState() const { return m_attachmentState; }
    // Whether the number read was undefined: attachmentState() is then the fallback.
    bool isAttachmentStateUndefined() const { return m_isAttachmentStateUndefined; }

private:
    qint64 m_attachmentId = 0;
    AttachmentState m_attachmentState = AttachmentState::Initial;
    bool m_isAttachmentStateUndefined = false;
};

} // namespace client_server_protocol
