#pragma once

#include "HttpCookie.h"
#include "HttpHeaders.h"
#include "HttpResponseStatusCode.h"

#include <QObject>

class QIODevice;

// The answer the application fills; send() hands it to the connection's writer. A new response
// has status 200 and the single header "Connection: keep-alive".
class HttpResponse : public QObject {
    Q_OBJECT

public:
    explicit HttpResponse(QObject* parent = nullptr);

    HttpResponseStatusCode statusCode() const { return m_statusCode; }
    void setStatusCode(const HttpResponseStatusCode& statusCode) { m_statusCode = statusCode; }
    HttpHeaders& headers() { return m_headers; }
    const HttpHeaders& headers() const { return m_headers; }
    void setContentType(const QString& contentType);
    void addCookie(const HttpCookie& cookie);

    // The body becomes a child of the response; a replaced body is closed and deleted later.
    void setMessageBody(const QByteArray& body);
    // A device that is not open is refused (and stays the caller's). Under the Content-Type
    // "application/octet-stream" the device must be a file: its name and modification time make
    // the ETag.
    void setMessageBody(QIODevice* body);
    void send(const QByteArray& body);
    // A null device sends nothing.
    void send(QIODevice* body);
    QIODevice* messageBody() const { return m_messageBody; }

    QByteArray statusLine() const;

signals:
    void responseReady();

private:
    void dropMessageBody();

    HttpResponseStatusCode m_statusCode;
    HttpHeaders m_headers;
    QIODevice* m_messageBody = nullptr;
};
