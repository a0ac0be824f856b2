/*
 * Maps four sets of room ids to message items, one set for each way of taking part in an intercom,
 * and the answer to an empty table.
 */
#include "SetUserIntercomSummaryRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserIntercomSummaryRequest::SetUserIntercomSummaryRequest()
    : Request(kType)
{
}

const MessageFields<SetUserIntercomSummaryRequest>& SetUserIntercomSummaryRequest::fields()
{
    using R = SetUserIntercomSummaryRequest;
    // The four rows share one type, so two swapped rows would still compile while, for example,
    // rooms to listen in were taken for rooms to talk to. Keep the row order the same on both
    // ends.
    static const MessageFields<R> fields({
        { &R::m_listenInRoomIds, arg_item::Int64List, "m_listenInRoomIds" },
        { &R::m_talkToRoomIds, arg_item::Int64List, "m_talkToRoomIds" },
        { &R::m_watchVideoInRoomIds, arg_item::Int64List, "m_watchVideoInRoomIds" },
        { &R::m_streamVideoToRoomIds, arg_item::Int64List, "m_streamVideoToRoomIds" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserIntercomSummaryRequest)

SetUserIntercomSummaryResponse::SetUserIntercomSummaryResponse()
    : Response(kType)
{
}

SetUserIntercomSummaryResponse::SetUserIntercomSummaryResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetUserIntercomSummaryResponse>& SetUserIntercomSummaryResponse::fields()
{
    using R = SetUserIntercomSummaryResponse;
    // The answer does not send the room sets back.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserIntercomSummaryResponse)

} // namespace client_server_protocol
