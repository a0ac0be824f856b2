#pragma once

#include "HttpResponseStatusCode.h"
#include "User.h"

#include <QByteArray>
#include <QObject>
#include <QRegularExpression>
#include <QString>

class HttpRequest;
class HttpResponse;
class PelgarServer;

namespace http_request_processor_impl {

// Who a web request speaks for, or why it speaks for nobody.
class UserAuthResult {
public:
    enum ErrorCode { Unauthorized = 0, BadRequest = 1, Success = 2 };

    static UserAuthResult success(const User& user, const QByteArray& userSessionId);
    static UserAuthResult failure(ErrorCode errorCode, const QString& errorText);

    static HttpResponseStatusCode toHttpResponseStatusCode(int errorCode);

    bool isSuccess() const { return m_errorCode == Success; }
    ErrorCode errorCode() const { return m_errorCode; }
    const QString& errorText() const { return m_errorText; }
    const User& user() const { return m_user; }
    // Empty unless the caller used a live user session.
    const QByteArray& userSessionId() const { return m_userSessionId; }

    void writeTo(HttpResponse* response) const;

private:
    ErrorCode m_errorCode = Unauthorized;
    QString m_errorText;
    User m_user;
    QByteArray m_userSessionId;
};

// Reads the caller's credentials: "Authorization: Bearer <session id or web API token in hex>",
// "Authorization: Basic <base64 of name:password>", or else the session cookie.
class UserAuthenticator : public QObject {
public:
    UserAuthenticator(PelgarServer* server, QObject* parent);

    UserAuthResult authenticate(const HttpRequest& request) const;
    UserAuthResult authenticateByBearer(const QString& credentials) const;
    UserAuthResult authenticateByBasic(const QString& credentials) const;

private:
    PelgarServer* m_server;
    const QRegularExpression m_authorizationRegExp;
};

} // namespace http_request_processor_impl
