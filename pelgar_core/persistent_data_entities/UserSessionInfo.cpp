/*
 * Fills and prints the description of one user session. The constructor stores its arguments as
 * given and clears the null flag, whatever the hash or address holds.
 */
#include "UserSessionInfo.h"

#include "NetworkUtil.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

UserSessionInfo::UserSessionInfo(const QByteArray& userSessionIdHash, qint64 userSessionCreatedUtcInMillis,
    quint32 clientIpV4Address, const ClientType& clientType)
    : m_isNull(false)
    , m_userSessionIdHash(userSessionIdHash)
    , m_userSessionCreatedUtcInMillis(userSessionCreatedUtcInMillis)
    , m_clientIpV4Address(clientIpV4Address)
    , m_clientType(clientType)
{
}

QString UserSessionInfo::toString() const
{
    // Raw hash bytes are not readable text, so they are printed in hexadecimal: two ASCII digits a
    // byte, which fromLatin1() converts without loss. The bytes 0A FF become "0aff".
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserSessionInfo))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_userSessionIdHash"), QString::fromLatin1(m_userSessionIdHash.toHex()))
        .add(QStringLiteral("m_userSessionCreatedUtcInMillis"), QString::number(m_userSessionCreatedUtcInMillis))
        .add(QStringLiteral("m_clientIpV4Address"), NetworkUtil::ipv4ToString(m_clientIpV4Address))
        .add(QStringLiteral("m_clientType"), QString::number(m_clientType.value()))
        .toString();
}
