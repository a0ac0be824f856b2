/*
 * Keeps a set of tokens in two maps that change together: user id to token, and digest to user id.
 * Insertion goes through removal first, so a replaced token leaves neither map holding its old
 * entry. Only the tokens are serialized; reading the bytes back inserts them one by one, which
 * rebuilds the digest index.
 */
#include "WebApiAccessTokens.h"

#include "ArgList.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

bool WebApiAccessTokens::fromByteArray(const QByteArray& bytes, WebApiAccessTokens* tokens)
{
    ArgList list;
    if (!ArgList::fromByteArray(bytes, &list)) {
        qCritical() << "Wrong args";
        return false;
    }
    // Filled apart from the target, because a bad item can still end the loop early with part of
    // the list read.
    WebApiAccessTokens result;
    for (qint64 i = 0; i < list.count(); ++i) {
        QByteArray tokenBytes;
        if (!list.getByteArray(i, &tokenBytes)) {
            qCritical() << "Wrong args";
            return false;
        }
        const WebApiAccessToken token = WebApiAccessToken::fromByteArray(tokenBytes);
        if (!token.isNull()) {
            // Repeated users collapse here: items for user 5 with digests A and then B leave only
            // B, and A finds nobody.
            result.insert(token);
        }
    }
    *tokens = result;
    return true;
}

WebApiAccessTokens WebApiAccessTokens::fromByteArray(const QByteArray& bytes)
{
    WebApiAccessTokens result;
    // The outcome can be ignored: on failure the target is not assigned, so the result is still
    // empty.
    fromByteArray(bytes, &result);
    return result;
}

void WebApiAccessTokens::insert(const WebApiAccessToken& token)
{
    if (token.isNull()) {
        qCritical() << "token.isNull()";
        return;
    }
    // A replaced token must stop authenticating.
    remove(token.userId());
    m_userIdToTokenMap.insert(token.userId(), token);
    m_userIdByTokenHash.insert(token.tokenHash(), token.userId());
}

bool WebApiAccessTokens::remove(qint64 userId)
{
    const auto token = m_userIdToTokenMap.constFind(userId);
    if (token == m_userIdToTokenMap.cend()) {
        return false;
    }
    // The digest is dropped only while it still names this user, so another user's equal
    // digest is not lost with it.
    const auto hashEntry = m_userIdByTokenHash.constFind(token->tokenHash());
    if (hashEntry != m_userIdByTokenHash.cend() && hashEntry.value() == userId) {
        m_userIdByTokenHash.erase(hashEntry);
    }
    // Erased last, since the digest lookup above reads the token through this iterator.
    m_userIdToTokenMap.erase(token);
    return true;
}

qint64 WebApiAccessTokens::userIdByToken(const QByteArray& tokenHash) const
{
    return m_userIdByTokenHash.value(tokenHash, -1);
}

QByteArray WebApiAccessTokens::toByteArray() const
{
    ArgList list;
    for (const WebApiAccessToken& token : m_userIdToTokenMap) {
        list.appendByteArray(token.toByteArray());
    }
    return list.toByteArray();
}

QString WebApiAccessTokens::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(WebApiAccessTokens))
        .add(QStringLiteral("m_userIdToTokenMap.size()"), QString::number(m_userIdToTokenMap.size()))
        .toString();
}
