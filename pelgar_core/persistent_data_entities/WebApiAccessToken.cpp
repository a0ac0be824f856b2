#include "WebApiAccessToken.h"

#include "ArgList.h"

#include <QDebug>

WebApiAccessToken::WebApiAccessToken(qint64 userId, qint64 reserved, const QByteArray& tokenHash)
    : m_isNull(false)
    , m_userId(userId)
    , m_reserved(reserved)
    , m_tokenHash(tokenHash)
{
}

QByteArray WebApiAccessToken::toByteArray() const
{
    if (m_isNull) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt64(m_userId);
    list.appendInt64(m_reserved);
    list.appendByteArray(m_tokenHash);
    return list.toByteArray();
}

WebApiAccessToken WebApiAccessToken::fromByteArray(const QByteArray& bytes)
{
    ArgList list;
    qint64 userId = 0;
    qint64 reserved = 0;
    QByteArray tokenHash;
    if (!ArgList::fromByteArray(bytes, &list) || !list.getInt64(0, &userId) || !list.getInt64(1, &reserved)
        || !list.getByteArray(2, &tokenHash)) {
        qCritical() << "Wrong args";
        return WebApiAccessToken();
    }
    return WebApiAccessToken(userId, reserved, tokenHash);
}
