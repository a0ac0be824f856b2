/*
 * Builds the chart request and supplies the table that carries the checksum of the sender's copy
 * as one ByteArray item.
 */
#include "UsersToRoomsChartRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

UsersToRoomsChartRequest::UsersToRoomsChartRequest()
    : Request(kType)
{
}

UsersToRoomsChartRequest::UsersToRoomsChartRequest(qint32 requestId, const QByteArray& slaveChartChecksum)
    : Request(kType, requestId)
    , m_slaveChartChecksum(slaveChartChecksum)
{
}

const MessageFields<UsersToRoomsChartRequest>& UsersToRoomsChartRequest::fields()
{
    using R = UsersToRoomsChartRequest;
    // The checksum is bytes, not text, so it is printed in hex.
    static const MessageFields<R> fields({
        { &R::m_slaveChartChecksum, arg_item::ByteArray, "m_slaveChartChecksum", field_text::hex },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UsersToRoomsChartRequest)

} // namespace client_server_protocol
