/*
 * Builds the answers of web API calls and writes them out. A body comes either ready-made from
 * m_body or from a copy of the JSON object with status and error text added; null, not empty,
 * tells the two apart. Storage exceptions become server errors here, so that a step can throw and
 * its call still has an answer.
 */
#include "JsonResponse.h"

#include "DataLayerException.h"
#include "HttpResponse.h"

#include <QDebug>

#include <QJsonDocument>
#include <QJsonParseError>

namespace http_request_processor_impl {

JsonResponse::JsonResponse(const QJsonObject& json)
    : m_json(json)
{
}

JsonResponse::JsonResponse(const HttpResponseStatusCode& statusCode, const QString& errorText)
    : m_statusCode(statusCode)
    , m_errorText(errorText)
{
}

JsonResponse::JsonResponse(const QJsonParseError& parseError)
    : JsonResponse(400, QStringLiteral("JSON Parse Error: ") + parseError.errorString())
{
}

JsonResponse JsonResponse::okWithBody(const QByteArray& body)
{
    JsonResponse response;
    // A null body would make body() build the object instead, so it is turned into an empty one.
    response.m_body = body.isNull() ? QByteArray("") : body;
    return response;
}

QByteArray JsonResponse::okBodyOf(const QJsonObject& json)
{
    return JsonResponse(json).body();
}

QByteArray JsonResponse::body() const
{
    if (!m_body.isNull()) {
        return m_body;
    }
    QJsonObject json = m_json;
    // Replaces a value the object already has under this key.
    json.insert(QStringLiteral("httpStatusCode"), m_statusCode.value());
    if (!m_errorText.isEmpty()) {
        json.insert(QStringLiteral("errorText"), m_errorText);
    }
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

void JsonResponse::writeTo(HttpResponse* response) const
{
    response->setStatusCode(m_statusCode);
    response->send(body());
}

std::optional<JsonResponse> storageFailureOf(const std::function<void()>& step)
{
    // Exceptions of other types pass through to the caller.
    try {
        step();
    } catch (const DataLayerException& exception) {
        qCritical() << exception.toString();
        return JsonResponse::serverError(QString::fromUtf8(exception.what()));
    }
    return std::nullopt;
}

} // namespace http_request_processor_impl
