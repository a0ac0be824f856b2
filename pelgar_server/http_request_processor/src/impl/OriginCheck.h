#pragma once

#include "HttpRequest.h"

class QIODevice;

namespace http_request_processor_impl {

bool isStateChangingMethod(HttpRequest::Method method);

// Whether the Origin header names another origin than the one the request was sent to (the
// scheme of the connection with its Host header). Without an Origin header (native and
// command-line clients) it is not.
bool isCrossOrigin(const QString& origin, const QString& host, bool isEncrypted);
bool isCrossOriginRequest(const HttpRequest& request);

bool isEncryptedSocket(const QIODevice* socket);

// A header of a request's header block cut into lines (the request line first), by name in any
// letter case; null when absent.
QString headerOfRequestLines(const QList<QByteArray>& lines, const QByteArray& name);

} // namespace http_request_processor_impl
