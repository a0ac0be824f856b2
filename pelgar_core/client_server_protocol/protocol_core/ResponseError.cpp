/*
 * Converts an error to and from the bytes that a response carries. Success costs nothing: NoError
 * is written as an empty array, and an empty array is read back as NoError. A real error is an
 * ArgList whose code and text must be written and read in the same order.
 */
#include "ResponseError.h"

#include "ArgList.h"
#include "ArgReader.h"
#include "LogRateLimiter.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

namespace client_server_protocol {

ResponseError::ResponseError(const QString& errorText)
    : m_errorCode(ResponseErrorCode::CommonError)
    , m_errorText(errorText)
{
}

ResponseError::ResponseError(ResponseErrorCode errorCode, const QString& errorText)
    : m_errorCode(errorCode)
    , m_errorText(errorText)
{
}

QByteArray ResponseError::toByteArray() const
{
    if (!isError()) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt8(m_errorCode.value());
    list.appendString(m_errorText);
    return list.toByteArray();
}

ResponseError ResponseError::fromByteArray(const QByteArray& bytes)
{
    // Tested before parsing, so the normal form of success logs nothing.
    if (bytes.isEmpty()) {
        return ResponseError();
    }
    ArgList list;
    if (!ArgList::fromByteArray(bytes, &list)) {
        REDUV_LIMITED_CRITICAL() << "Invalid serializedResponseError";
        return ResponseError();
    }
    ArgReader reader(&list);
    const qint8 code = reader.readInt8();
    const QString text = reader.readString();
    // One test covers both reads; code and text are used only after it passes.
    if (reader.hasError()) {
        REDUV_LIMITED_CRITICAL() << QStringLiteral("Wrong args; it=") + reader.toString();
        return ResponseError();
    }
    // A readable but undefined code, say 9, becomes CommonError, so it stays a failure and keeps
    // its text.
    return ResponseError(ResponseErrorCode::fromInt(code), text);
}

QString ResponseError::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(ResponseError))
        .add(QStringLiteral("m_errorCode.name()"), m_errorCode.name())
        .add(QStringLiteral("m_errorText"), m_errorText)
        .toString();
}

} // namespace client_server_protocol
