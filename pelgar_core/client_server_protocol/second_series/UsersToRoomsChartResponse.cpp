/*
 * Builds the reply holding a chart of users and rooms, as one field whose layout is left to
 * NetworkMessageUtil. The chart prints through its own toString().
 */
#include "UsersToRoomsChartResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "NetworkMessageUtil.h"

namespace client_server_protocol {

UsersToRoomsChartResponse::UsersToRoomsChartResponse()
    : Response(kType)
{
}

// Names only the Response base; PreparedPayload is default-constructed, so nothing is prepared
// here. The error is a default one and is kept out by the field table.
UsersToRoomsChartResponse::UsersToRoomsChartResponse(qint32 requestId, const UsersToRoomsChart& chart)
    : Response(kType, requestId, ResponseError())
    , m_chart(chart)
{
}

const MessageFields<UsersToRoomsChartResponse>& UsersToRoomsChartResponse::fields()
{
    using R = UsersToRoomsChartResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::NetworkMessageUtil;
    static const MessageFields<R> fields(
        {
            { &R::m_chart, codecItem<NetworkMessageUtil, UsersToRoomsChart>, "m_chart.toString()" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UsersToRoomsChartResponse)

} // namespace client_server_protocol
