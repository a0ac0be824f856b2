#pragma once

#include "HttpResponseStatusCode.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>

class HttpResponse;
class QJsonParseError;

namespace http_request_processor_impl {

// The answer of every web API call: one indented JSON object that always holds
// "httpStatusCode" and, when there is one, "errorText".
class JsonResponse {
public:
    JsonResponse() = default;
    explicit JsonResponse(const QJsonObject& json);
    JsonResponse(const HttpResponseStatusCode& statusCode, const QString& errorText);
    explicit JsonResponse(const QJsonParseError& parseError);

    static JsonResponse badRequest(const QString& errorText) { return JsonResponse(400, errorText); }
    static JsonResponse serverError(const QString& errorText) { return JsonResponse(500, errorText); }
    // 503: a file the call needs cannot be opened now, for the descriptors the server keeps for
    // itself; the call may be made again later.
    static JsonResponse outOfDescriptors()
    {
        return JsonResponse(503, QStringLiteral("The server cannot open more files now; try again later"));
    }
    // A 200 whose body the caller has written already, exactly as writeTo would write its
    // object with "httpStatusCode" inserted: for answers too big to build as a tree.
    static JsonResponse okWithBody(const QByteArray& body);
    // The body writeTo sends for a 200 of that object: made ahead, on any thread, for okWithBody.
    static QByteArray okBodyOf(const QJsonObject& json);

    bool isOk() const { return m_statusCode.value() == 200; }
    HttpResponseStatusCode statusCode() const { return m_statusCode; }
    const QJsonObject& json() const { return m_json; }
    const QString& errorText() const { return m_errorText; }

    // Sets the status and sends the body.
    void writeTo(HttpResponse* response) const;

private:
    QByteArray body() const;

    HttpResponseStatusCode m_statusCode = 200;
    QJsonObject m_json;
    QString m_errorText;
    // Sent as it is when not null; m_json is then empty.
    QByteArray m_body;
};

// Runs a step of a call; a storage failure in it is logged and gives the server error that
// answers the call instead, so that no client waits for an answer the failure took away.
// Nothing when the step went through.
std::optional<JsonResponse> storageFailureOf(const std::function<void()>& step);

} // namespace http_request_processor_impl

Q_DECLARE_METATYPE(http_request_processor_impl::JsonResponse)
