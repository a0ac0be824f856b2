#pragma once

#include "HttpCookie.h"
#include "HttpHeaders.h"
#include "HttpMultipartFormData.h"

#include <QObject>

class QIODevice;

// One request as read from a connection; fixed at construction but for its body, which the kit
// fills in once it has been read. Owned by its request context.
class HttpRequest : public QObject {
public:
    enum Method { Get = 0, Head, Post, Put, Delete, Connect, Options, Trace, Patch };

    // Matches the method names ignoring letter case; false leaves the output untouched.
    static bool parseMethod(const QString& text, Method* method);

    HttpRequest(QIODevice* socket, Method method, const QString& target, const HttpHeaders& headers,
        const QByteArray& body, const HttpMultipartFormData& multipartFormData, const QString& version = QString());

    QIODevice* socket() const { return m_socket; }
    Method method() const { return m_method; }
    // The target before the first "?", not percent-decoded.
    const QString& path() const { return m_path; }
    const QString& target() const { return m_target; }
    // As on the request line ("HTTP/1.1"); empty for a request that was not read from a connection.
    const QString& version() const { return m_version; }
    const HttpHeaders& headers() const { return m_headers; }
    const QList<HttpHeader>& queryItems() const { return m_queryItems; }
    const QList<HttpCookie>& cookies() const { return m_cookies; }
    const QByteArray& body() const { return m_body; }
    const HttpMultipartFormData& multipartFormData() const { return m_multipartFormData; }

    // Names compare case-sensitively; a null value when none matches.
    HttpHeader queryItem(const QString& name) const;
    bool hasQueryItem(const QString& name) const;
    HttpCookie cookie(const QString& name) const;

    void setContent(const QByteArray& body, const HttpMultipartFormData& multipartFormData);

private:
    QIODevice* m_socket;
    Method m_method;
    QString m_path;
    QString m_target;
    QString m_version;
    HttpHeaders m_headers;
    QList<HttpHeader> m_queryItems;
    QList<HttpCookie> m_cookies;
    QByteArray m_body;
    HttpMultipartFormData m_multipartFormData;
};
