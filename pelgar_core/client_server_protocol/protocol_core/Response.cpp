/*
 * Holds what responses share, the request's id and the error; a null response keeps id 0 and
 * NoError.
 */
#include "Response.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

namespace client_server_protocol {

Response::Response(NetworkMessageType type)
    : NetworkMessage(type, true)
{
}

Response::Response(NetworkMessageType type, qint32 requestId, const ResponseError& error)
    : NetworkMessage(type, false)
    , m_requestId(requestId)
    , m_error(error)
{
}

bool Response::isResponse() const
{
    return true;
}

// The error is nested through its own toString, so an undefined error code also writes a log line
// here.
QString Response::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(Response))
        .add(QStringLiteral("m_isNull"), isNull())
        .add(QStringLiteral("m_requestId"), QString::number(m_requestId))
        .add(QStringLiteral("m_error.toString()"), m_error.toString())
        .toString();
}

} // namespace client_server_protocol
