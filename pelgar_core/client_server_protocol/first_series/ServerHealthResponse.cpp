/*
 * Builds, writes and reads the server's health answer, whose sample travels as a byte array inside
 * the argument list. Writing and printing go straight through the field table. Reading takes two
 * steps: the table reads the plain items and leaves an empty sample, then fromArgs decodes the
 * sample from the same list. The result is a complete response or a default-constructed one, so
 * callers must check isNull() before they use the values.
 */
#include "ServerHealthResponse.h"

#include "LogRateLimiter.h"
#include "MessageFields.h"
#include "ServerHealthSerializer.h"

#include <QDebug>

namespace client_server_protocol {

namespace server_health_response_impl {

const auto healthToBytes = [](const PelgarServerHealth& health) { return ServerHealthSerializer::toByteArray(health); };
// The sample is decoded by fromArgs once every other item has read.
const auto healthLaterFromBytes = [](const QByteArray&) { return PelgarServerHealth(); };

} // namespace server_health_response_impl

ServerHealthResponse::ServerHealthResponse()
    : Response(kType)
{
}

// The two protocol versions share one type, as do the two counts, so swapped arguments would
// compile.
ServerHealthResponse::ServerHealthResponse(qint32 requestId, const PelgarServerHealth& pelgarServerHealth,
    const QString& pelgarServerVersion, qint16 pelgarServerMinProtocolVersion, qint16 pelgarServerMaxProtocolVersion,
    qint64 pelgarServerUptimeInMillis, qint32 numberOfTcpConnections, qint32 numberOfUserSessions)
    : Response(kType, requestId, ResponseError())
    , m_pelgarServerHealth(pelgarServerHealth)
    , m_pelgarServerVersion(pelgarServerVersion)
    , m_pelgarServerMinProtocolVersion(pelgarServerMinProtocolVersion)
    , m_pelgarServerMaxProtocolVersion(pelgarServerMaxProtocolVersion)
    , m_pelgarServerUptimeInMillis(pelgarServerUptimeInMillis)
    , m_numberOfTcpConnections(numberOfTcpConnections)
    , m_numberOfUserSessions(numberOfUserSessions)
{
}

const MessageFields<ServerHealthResponse>& ServerHealthResponse::fields()
{
    using R = ServerHealthResponse;
    // Row order matters: fromArgs expects the sample at index 1. The seven rows take indexes 1 to
    // 7, which makes 8 items in a full list, the number given to optionalFrom.
    static const MessageFields<R> fields(
        {
            { &R::m_pelgarServerHealth, arg_item::ByteArray, "m_pelgarServerHealth.toString()",
                field::encodeBy(server_health_response_impl::healthToBytes),
                field::decodeBy(server_health_response_impl::healthLaterFromBytes) },
            { &R::m_pelgarServerVersion, arg_item::String, "m_pelgarServerVersion" },
            { &R::m_pelgarServerMinProtocolVersion, arg_item::Int16, "m_pelgarServerMinProtocolVersion" },
            { &R::m_pelgarServerMaxProtocolVersion, arg_item::Int16, "m_pelgarServerMaxProtocolVersion" },
            { &R::m_pelgarServerUptimeInMillis, arg_item::Int64, "m_pelgarServerUptimeInMillis",
                field::optionalFrom(8) },
            { &R::m_numberOfTcpConnections, arg_item::Int32, "m_numberOfTcpConnections" },
            { &R::m_numberOfUserSessions, arg_item::Int32, "m_numberOfUserSessions" },
        },
        { .hasErrorItem = false });
    return fields;
}

// Written out instead of using PELGAR_NETWORK_MESSAGE_METHODS, because the table alone would
// return a response with an empty sample.
ServerHealthResponse ServerHealthResponse::fromArgs(const ArgList& args)
{
    ServerHealthResponse response = fields().read(args);
    // Returns before the sample is decoded, so a list that fails on another item does not also log
    // a sample error.
    if (response.isNull()) {
        return response;
    }
    QByteArray healthBytes;
    // Index 0 is the request id. With an error item the sample would move on, so this index
    // depends on hasErrorItem being false.
    args.getByteArray(1, &healthBytes);
    ServerHealthSerializer::fromByteArray(healthBytes, &response.m_pelgarServerHealth);
    // A sample that does not decode discards the whole response, even though version and counts
    // were read well.
    if (response.m_pelgarServerHealth.isNull()) {
        REDUV_LIMITED_CRITICAL() << "Cannot create ChatServerHealth from QByteArray";
        return ServerHealthResponse();
    }
    return response;
}

ArgList ServerHealthResponse::toArgs() const
{
    return fields().toArgs(*this);
}

QString ServerHealthResponse::toString() const
{
    return fields().toString(*this);
}

} // namespace client_server_protocol
