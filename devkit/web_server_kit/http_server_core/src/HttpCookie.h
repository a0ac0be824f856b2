#pragma once

#include <QDateTime>
#include <QString>

// A cookie as read from a request's Cookie header or written as a response's Set-Cookie value.
class HttpCookie {
public:
    HttpCookie() = default;
    HttpCookie(const QString& name, const QString& value);

    bool isNull() const { return m_isNull; }
    bool secure() const { return m_secure; }
    bool httpOnly() const { return m_httpOnly; }
    qint64 maxAge() const { return m_maxAge; }
    const QString& name() const { return m_name; }
    const QString& value() const { return m_value; }
    const QString& path() const { return m_path; }
    const QString& domain() const { return m_domain; }
    const QString& sameSite() const { return m_sameSite; }
    const QDateTime& expires() const { return m_expires; }

    void setSecure(bool secure) { m_secure = secure; }
    void setHttpOnly(bool httpOnly) { m_httpOnly = httpOnly; }
    void setPath(const QString& path) { m_path = path; }
    void setSameSite(const QString& sameSite) { m_sameSite = sameSite; }
    void setDomain(const QString& domain) { m_domain = domain; }
    void setMaxAge(qint64 maxAge) { m_maxAge = maxAge; }
    // Written as stored, with " GMT": give a UTC time.
    void setExpires(const QDateTime& expires) { m_expires = expires; }

    // The Set-Cookie value: "name=value;" and the attributes that are set, each ending in ";".
    QString toHeaderValue() const;

private:
    bool m_isNull = true;
    bool m_secure = false;
    bool m_httpOnly = false;
    qint64 m_maxAge = 0;
    QString m_name;
    QString m_value;
    QString m_path;
    QString m_domain;
    QString m_sameSite;
    QDateTime m_expires;
};
