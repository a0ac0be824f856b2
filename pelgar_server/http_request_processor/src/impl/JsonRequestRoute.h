#pragma once

#include "HttpRequest.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace http_request_processor_impl {

class JsonRequestHandler;

// Bounds of the bodies held in memory. A login, read before anyone is known, is a few hundred
// bytes; the JSON of any other call is bounded as the JSON part of an upload is.
inline constexpr qint64 kMaxLoginBodySize = 65536;
inline constexpr qint64 kMaxJsonBodySize = 1048576;

// One entry of the JSON routing table: a method and a pattern of the path below "/api/v1/".
class JsonRequestRoute {
public:
    JsonRequestRoute(HttpRequest::Method method, const QString& pattern);

    // The path below "/api/v1/" when method and pattern match; a null text otherwise.
    QString match(const HttpRequest& request) const;
    bool matches(const HttpRequest& request) const { return !match(request).isNull(); }

private:
    HttpRequest::Method m_method;
    QRegularExpression m_pathRegExp;
};

// A route with the maker of its handler and the body its calls may send: a multipart body
// (spooled to disk) only where files are taken, any other body up to its bound.
struct JsonRouteEntry {
    JsonRequestRoute route;
    JsonRequestHandler* (*createHandler)();
    qint64 maxBodySize = kMaxJsonBodySize;
    bool takesUploads = false;
};

// The one route that needs no authentication.
const JsonRouteEntry& loginJsonRoute();
// Every other route, in the order they are tried.
const QList<JsonRouteEntry>& authenticatedJsonRoutes();

} // namespace http_request_processor_impl
