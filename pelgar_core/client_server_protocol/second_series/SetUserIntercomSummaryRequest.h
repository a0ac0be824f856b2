#pragma once

#include "FlatSet.h"
#include "Request.h"
#include "Response.h"

namespace client_server_protocol {

// The rooms whose intercom the client listens to, talks to, watches video in and streams
// video to; each set ascending without repeats.
class SetUserIntercomSummaryRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetUserIntercomSummaryRequest)

    SetUserIntercomSummaryRequest();

    const FlatSet<qint64>& listenInRoomIds() const { return m_listenInRoomIds; }
    const FlatSet<qint64>& talkToRoomIds() const { return m_talkToRoomIds; }
    const FlatSet<qint64>& watchVideoInRoomIds() const { return m_watchVideoInRoomIds; }
    const FlatSet<qint64>& streamVideoToRoomIds() const { return m_streamVideoToRoomIds; }

private:
    FlatSet<qint64> m_listenInRoomIds;
    FlatSet<qint64> m_talkToRoomIds;
    FlatSet<qint64> m_watchVideoInRoomIds;
    FlatSet<qint64> m_streamVideoToRoomIds;
};

// The outcome of setting the intercom rooms.
class SetUserIntercomSummaryResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetUserIntercomSummaryResponse)

    SetUserIntercomSummaryResponse();
    SetUserIntercomSummaryResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
