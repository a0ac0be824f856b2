/*
 * Implements a response without fields of its own. It reports only whether the request was
 * accepted, through the base's request id and error; the key frame itself is not part of it.
 */
#include "KeyFrameForScreenSharingRequiredResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

KeyFrameForScreenSharingRequiredResponse::KeyFrameForScreenSharingRequiredResponse()
    : Response(kType)
{
}

KeyFrameForScreenSharingRequiredResponse::KeyFrameForScreenSharingRequiredResponse(
    qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<KeyFrameForScreenSharingRequiredResponse>& KeyFrameForScreenSharingRequiredResponse::fields()
{
    using R = KeyFrameForScreenSharingRequiredResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(KeyFrameForScreenSharingRequiredResponse)

} // namespace client_server_protocol
