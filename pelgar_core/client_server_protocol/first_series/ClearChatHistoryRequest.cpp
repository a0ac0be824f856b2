/*
 * Names the messages to clear by an age or by a range of creation times, and turns either into one
 * range on demand. The list has room for both, so fromArgs drops the range when an age is present.
 * The conversion then expects exactly one of them and logs an error otherwise.
 */
#include "ClearChatHistoryRequest.h"

#include "LogRateLimiter.h"
#include "MessageFields.h"
#include "TextMessageChangeItems.h"

#include <QDateTime>
#include <QDebug>
#include <QtNumeric>

namespace client_server_protocol {

ClearChatHistoryRequest::ClearChatHistoryRequest()
    : Request(kType)
{
}

// Leaves the range null, so that the age is the one source.
ClearChatHistoryRequest::ClearChatHistoryRequest(qint32 requestId, qint64 roomId, qint64 topLevelTextMessageAgeInMillis)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_topLevelTextMessageAgeInMillis(topLevelTextMessageAgeInMillis)
{
}

// Leaves the age at kNoAge, so that the range is the one source.
ClearChatHistoryRequest::ClearChatHistoryRequest(
    qint32 requestId, qint64 roomId, const TimeRange& topLevelTextMessageCreatedTimeRange)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_topLevelTextMessageCreatedTimeRange(topLevelTextMessageCreatedTimeRange)
{
}

const MessageFields<ClearChatHistoryRequest>& ClearChatHistoryRequest::fields()
{
    using R = ClearChatHistoryRequest;
    using client_server_protocol_impl::timeRangeItems;
    // The age is hidden from the printed text but still travels; a request made from a range sends
    // -1 in its place.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_topLevelTextMessageAgeInMillis, arg_item::Int64, "m_topLevelTextMessageAgeInMillis",
                field_text::hidden },
            { &R::m_topLevelTextMessageCreatedTimeRange, timeRangeItems,
                "m_topLevelTextMessageCreatedTimeRange.toString()" },
        },
        { .printsRequestId = false });
    return fields;
}

ClearChatHistoryRequest ClearChatHistoryRequest::fromArgs(const ArgList& args)
{
    // The range items are always there; they count only without an age.
    ClearChatHistoryRequest message = fields().read(args);
    // An age of 60000 beside a range clears the range, while an age of -1 keeps it. Without this
    // step a list holding both would end as two sources and clear nothing.
    if (message.m_topLevelTextMessageAgeInMillis != kNoAge) {
        message.m_topLevelTextMessageCreatedTimeRange = TimeRange();
    }
    return message;
}

PELGAR_NETWORK_MESSAGE_WRITERS(ClearChatHistoryRequest)

TimeRange ClearChatHistoryRequest::toLocalTimeTopLevelTextMessageCreatedTimeRange() const
{
    if (isNull()) {
        return TimeRange();
    }
    const bool hasAge = m_topLevelTextMessageAgeInMillis != kNoAge;
    const bool hasRange = !m_topLevelTextMessageCreatedTimeRange.isNull();
    // Reached, for example, by a request built with an age of -1, which counts as having none.
    if (!hasAge && !hasRange) {
        REDUV_LIMITED_CRITICAL() << "No source of truth";
        return TimeRange();
    }
    if (hasAge && hasRange) {
        REDUV_LIMITED_CRITICAL() << "Two different sources of truth";
        return TimeRange();
    }
    if (hasRange) {
        return m_topLevelTextMessageCreatedTimeRange;
    }
    qint64 end = 0;
    // The clock is read on each call, so the end moves on between two calls; a caller that needs
    // one fixed range should keep the result. The checked subtraction catches an age so far below
    // zero that the difference exceeds 64 bits.
    if (qSubOverflow(QDateTime::currentMSecsSinceEpoch(), m_topLevelTextMessageAgeInMillis, &end)) {
        REDUV_LIMITED_CRITICAL() << "Top-level text message age out of range:" << m_topLevelTextMessageAgeInMillis;
        return TimeRange();
    }
    // With the clock at 1000000 and an age of 60000 the range runs from 0 to 940000.
    return TimeRange(0, end);
}

} // namespace client_server_protocol
