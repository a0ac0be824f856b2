#include "PingTimesResponse.h"

#include "MessageFields.h"

#include <utility>

namespace client_server_protocol {

namespace ping_times_response_impl {

// Pairs of Int64 user id and Int16List times up to the end of the list; a last id without
// its times has none. An item of another type fails the message rather than reading as an
// entry of user 0 or without times.
struct PingTimesItems {
    using Value = PingTimes;
    static void write(ArgList& list, const PingTimes& pingTimes)
    {
        const QMultiMap<qint64, QList<qint16>>& map = pingTimes.map();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            list.appendInt64(it.key());
            list.appendInt16List(it.value());
        }
    }
    static bool read(ArgCursor& cursor, PingTimes* pingTimes)
    {
        QList<std::pair<qint64, QList<qint16>>> entries;
        while (cursor.index() < cursor.count()) {
            qint64 userId = 0;
            QList<qint16> timesInMillis;
            if (!arg_item::Int64Item::read(cursor, &userId)
                || (cursor.index() < cursor.count() && !arg_item::Int16ListItem::read(cursor, &timesInMillis))) {
                return false;
            }
            entries.append({ userId, timesInMillis });
        }
        // PingTimes puts an entry before those of its user already there: inserted from the
        // last, the entries of one user keep the order they had on the wire.
        PingTimes result;
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            result.insert(it->first, it->second);
        }
        *pingTimes = result;
        return true;
    }
};

} // namespace ping_times_response_impl

PingTimesResponse::PingTimesResponse()
    : Response(kType)
{
}

PingTimesResponse::PingTimesResponse(qint32 requestId, const PingTimes& pingTimes)
    : Response(kType, requestId, ResponseError())
    , m_pingTimes(pingTimes)
{
}

const MessageFields<PingTimesResponse>& PingTimesResponse::fields()
{
    using R = PingTimesResponse;
    static const MessageFields<R> fields(
        {
            { &R::m_pingTimes, ping_times_response_impl::PingTimesItems {}, "m_pingTimes.toString()" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(PingTimesResponse)

} // namespace client_server_protocol
