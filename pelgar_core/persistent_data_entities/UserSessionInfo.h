#pragma once

#include "ClientType.h"

#include <QByteArray>

// The description of one session that clients are sent.
class UserSessionInfo {
public:
    UserSessionInfo() = default;
    UserSessionInfo(const QByteArray& userSessionIdHash, qint64 userSessionCreatedUtcInMillis,
        quint32 clientIpV4Address, const ClientType& clientType);

    bool isNull() const { return m_isNull; }
    QByteArray userSessionIdHash() const { return m_userSessionIdHash; }
    qint64 userSessionCreatedUtcInMillis() const { return m_userSessionCreatedUtcInMillis; }
    quint32 clientIpV4Address() const { return m_clientIpV4Address; }
    ClientType clientType() const { return m_clientType; }

    // The hash in hexadecimal, the address dotted, the client type by number.
    QString toString() const;

private:
    bool m_isNull = true;
    QByteArray m_userSessionIdHash;
    qint64 m_userSessionCreatedUtcInMillis = 0;
    quint32 m_clientIpV4Address = 0;
    ClientType m_clientType = ClientType::Unknown;
};
