/*
 * Gives requests their identity: the null request keeps id 0, and generateRequestId supplies ids
 * for the others.
 */
#include "Request.h"

#include <atomic>

namespace client_server_protocol {

Request::Request(NetworkMessageType type)
    : NetworkMessage(type, true)
{
}

Request::Request(NetworkMessageType type, qint32 requestId)
    : NetworkMessage(type, false)
    , m_requestId(requestId)
{
}

bool Request::isRequest() const
{
    return true;
}

qint32 Request::generateRequestId()
{
    static std::atomic<qint32> nextRequestId { 1 };
    // Returns the value before the increment, atomically, so concurrent callers get different ids.
    return nextRequestId.fetch_add(1);
}

} // namespace client_server_protocol
