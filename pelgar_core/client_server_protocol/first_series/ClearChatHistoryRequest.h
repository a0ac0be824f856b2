#pragma once

#include "Request.h"
#include "TimeRange.h"

namespace client_server_protocol {

// Clears the top-level text messages of a room created within a time range, named either by
// an age (everything older than so many milliseconds) or by the range itself.
class ClearChatHistoryRequest : public Request {
    PELGAR_NETWORK_MESSAGE(ClearChatHistoryRequest)

    // The age of a request that names its range itself.
    static constexpr qint64 kNoAge = -1;

    ClearChatHistoryRequest();
    ClearChatHistoryRequest(qint32 requestId, qint64 roomId, qint64 topLevelTextMessageAgeInMillis);
    ClearChatHistoryRequest(qint32 requestId, qint64 roomId, const TimeRange& topLevelTextMessageCreatedTimeRange);

    qint64 roomId() const { return m_roomId; }
    qint64 topLevelTextMessageAgeInMillis() const { return m_topLevelTextMessageAgeInMillis; }
    const TimeRange& topLevelTextMessageCreatedTimeRange() const { return m_topLevelTextMessageCreatedTimeRange; }

    // The creation times to clear: from the epoch to now minus the age, or the range given. A null
    // range, logged, when the request names neither or both, or when now minus the age does not fit.
    TimeRange toLocalTimeTopLevelTextMessageCreatedTimeRange() const;

private:
    qint64 m_roomId = 0;
    qint64 m_topLevelTextMessageAgeInMillis = kNoAge;
    TimeRange m_topLevelTextMessageCreatedTimeRange;
};

} // namespace client_server_protocol
