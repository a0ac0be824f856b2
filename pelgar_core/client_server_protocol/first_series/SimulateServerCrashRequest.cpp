/*
 * Carries the number that selects where the server crashes, and is written and printed through its
 * field table but read by hand.
 */
#include "SimulateServerCrashRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SimulateServerCrashRequest::SimulateServerCrashRequest()
    : Request(kType)
{
}

SimulateServerCrashRequest::SimulateServerCrashRequest(qint32 requestId, qint8 crashThreadType)
    : Request(kType, requestId)
    , m_crashThreadType(crashThreadType)
{
}

const MessageFields<SimulateServerCrashRequest>& SimulateServerCrashRequest::fields()
{
    using R = SimulateServerCrashRequest;
    static const MessageFields<R> fields({
        { &R::m_crashThreadType, arg_item::Int8, "m_crashThreadType" },
    });
    return fields;
}

// Reads item by item instead of through the table, so that a short or malformed list still gives a
// request. Items 7 and 1 give request 7 with type 1; item 7 alone gives type 0.
SimulateServerCrashRequest SimulateServerCrashRequest::fromArgs(const ArgList& args)
{
    qint32 requestId = 0;
    qint8 crashThreadType = 0;
    // Without a readable id the type is not tried and stays 0.
    if (args.getInt32(0, &requestId)) {
        args.getInt8(1, &crashThreadType);
    }
    return SimulateServerCrashRequest(requestId, crashThreadType);
}

ArgList SimulateServerCrashRequest::toArgs() const
{
    return fields().toArgs(*this);
}

QString SimulateServerCrashRequest::toString() const
{
    return fields().toString(*this);
}

} // namespace client_server_protocol
