#pragma once

#include <QByteArray>

template <typename R> class FieldTable;

// One user's web API bearer token, of which only the SHA-1 digest is kept.
class WebApiAccessToken {
public:
    WebApiAccessToken() = default;
    WebApiAccessToken(qint64 userId, qint64 reserved, const QByteArray& tokenHash);

    bool isNull() const { return m_isNull; }
    qint64 userId() const { return m_userId; }
    // Written as -1 by the issuer and read by nobody; kept so that it is written back as read.
    qint64 reserved() const { return m_reserved; }
    QByteArray tokenHash() const { return m_tokenHash; }

    // Empty bytes for the null record.
    QByteArray toByteArray() const;
    // The null record, logged, for bytes it cannot read (empty bytes included).
    static WebApiAccessToken fromByteArray(const QByteArray& bytes);

private:
    static const FieldTable<WebApiAccessToken>& fields();

    bool m_isNull = true;
    qint64 m_userId = 0;
    qint64 m_reserved = 0;
    QByteArray m_tokenHash;
};
