/*
 * Converts an access token record to bytes and back through one static field table. The record
 * holds a hash of the token, and texts show only that hash's size.
 */
#include "WebApiAccessToken.h"

#include "FieldTable.h"

WebApiAccessToken::WebApiAccessToken(qint64 userId, qint64 reserved, const QByteArray& tokenHash)
    : m_isNull(false)
    , m_userId(userId)
    , m_reserved(reserved)
    , m_tokenHash(tokenHash)
{
}

const FieldTable<WebApiAccessToken>& WebApiAccessToken::fields()
{
    using R = WebApiAccessToken;
    // The rows have no numeric keys, and the first two share a type, so their order matters. A
    // null token is set to write empty bytes.
    static const FieldTable<R> table("WebApiAccessToken",
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_reserved, arg_item::Int64, "m_reserved" },
            { &R::m_tokenHash, arg_item::ByteArray, "m_tokenHash.size()", field_text::size },
        },
        { .nullFlag = &R::m_isNull, .nullWritesEmptyBytes = true, .log = FieldLog::BareWrongArgs });
    return table;
}

QByteArray WebApiAccessToken::toByteArray() const
{
    return fields().toByteArray(*this);
}

WebApiAccessToken WebApiAccessToken::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}
