/*
 * Describes a request that holds one scalable video frame, handled by a dedicated frame item.
 */
#include "TransmitSvcVideoFrameRequest.h"

#include "MediaFrameItems.h"
#include "MessageFields.h"

namespace client_server_protocol {

TransmitSvcVideoFrameRequest::TransmitSvcVideoFrameRequest()
    : Request(kType)
{
}

const MessageFields<TransmitSvcVideoFrameRequest>& TransmitSvcVideoFrameRequest::fields()
{
    using R = TransmitSvcVideoFrameRequest;
    // SvcVideoFrameItem does the frame's encoding, so a change to the frame's layout belongs
    // there, not in this table.
    static const MessageFields<R> fields({
        { &R::m_svcVideoFrame, client_server_protocol_impl::SvcVideoFrameItem {}, "m_svcVideoFrame.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TransmitSvcVideoFrameRequest)

} // namespace client_server_protocol
