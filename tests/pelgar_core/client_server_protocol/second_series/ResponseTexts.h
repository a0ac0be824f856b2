#pragma once

#include "ResponseError.h"
#include "ResponseErrorCode.h"

#include <QString>

// Texts of responses to request id 5, as the message tables of calls, media, message
// properties and administration expect them.
namespace response_texts {

inline const client_server_protocol::ResponseError kPermissionDenied(
    client_server_protocol::ResponseErrorCode::CommonError, QStringLiteral("Permission denied."));

// m_error=ResponseError[...] of an error.
inline QString errorText(const client_server_protocol::ResponseError& error)
{
    return "m_error=ResponseError[m_errorCode.name()=" + error.errorCode().name() + ", m_errorText=" + error.errorText()
        + "]";
}

// ClassName[m_requestId=5, <error><rest>], the error as errorText gives it.
inline QString responseText(const char* className, const QString& error, const QString& rest = QString())
{
    return QLatin1String(className) + "[m_requestId=5, " + error + rest + "]";
}

} // namespace response_texts
