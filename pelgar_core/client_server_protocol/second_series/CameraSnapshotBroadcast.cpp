/*
 * Defines a broadcast of one camera picture, with no constructor that takes values.
 */
#include "CameraSnapshotBroadcast.h"

#include "MessageFields.h"

namespace client_server_protocol {

CameraSnapshotBroadcast::CameraSnapshotBroadcast()
    : NetworkMessage(kType, true)
{
}

const MessageFields<CameraSnapshotBroadcast>& CameraSnapshotBroadcast::fields()
{
    using R = CameraSnapshotBroadcast;
    // The picture's text form is its size in bytes, which keeps a whole image out of the text; the
    // ByteArray item still covers the full data.
    static const MessageFields<R> fields({
        { &R::m_userId, arg_item::Int64, "m_userId" },
        { &R::m_cameraSnapshotImageData, arg_item::ByteArray, "m_cameraSnapshotImageData.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CameraSnapshotBroadcast)

} // namespace client_server_protocol
