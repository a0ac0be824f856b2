/*
 * Collects a request piece by piece while HttpRequestStreamReader reads it: first the method,
 * target and version, then the headers, then a plain or a multipart body. The stream reader
 * replaces the whole object before each new request.
 */
#pragma once

#include "HttpHeaders.h"
#include "HttpMultipartFormData.h"
#include "HttpRequest.h"

namespace http_server_core_impl {

// The request while it is being read.
class HttpRequestData {
public:
    HttpRequest::Method method() const { return m_method; }
    const QString& target() const { return m_target; }
    const QString& version() const { return m_version; }
    const HttpHeaders& headers() const { return m_headers; }
    const QByteArray& body() const { return m_body; }
    const HttpMultipartFormData& multipartFormData() const { return m_multipartFormData; }

    void setMethod(HttpRequest::Method method) { m_method = method; }
    void setTarget(const QString& target) { m_target = target; }
    void setVersion(const QString& version) { m_version = version; }
    void setHeaders(const HttpHeaders& headers) { m_headers = headers; }
    void setBody(const QByteArray& body) { m_body = body; }
    void setMultipartFormData(HttpMultipartFormData&& data) { m_multipartFormData = std::move(data); }

    // A parentless request.
    HttpRequest* buildRequest(QIODevice* socket) const
    {
        // The stream reader calls this when the headers are in and the body is not, so body and
        // form data are still empty here. It passes them on later with HttpRequest::setContent().
        return new HttpRequest(socket, m_method, m_target, m_headers, m_body, m_multipartFormData, m_version);
    }

private:
    HttpRequest::Method m_method = HttpRequest::Get;
    QString m_target;
    QString m_version;
    HttpHeaders m_headers;
    QByteArray m_body;
    HttpMultipartFormData m_multipartFormData;
};

} // namespace http_server_core_impl
