/*
 * Matches a request by method and path and returns the path below the API prefix, with null
 * meaning no match.
 */
#include "JsonRequestRoute.h"

namespace http_request_processor_impl {

JsonRequestRoute::JsonRequestRoute(HttpRequest::Method method, const QString& pattern)
    : m_method(method)
    , m_pathRegExp(pattern)
{
}

QString JsonRequestRoute::match(const HttpRequest& request) const
{
    static const QString prefix = QStringLiteral("/api/v1/");
    if (!request.path().startsWith(prefix)) {
        return QString();
    }
    const QString rest = request.path().mid(prefix.size());
    // The regular expression searches, so a pattern needs ^ and $ to cover the whole rest, such as
    // "rooms/7/messages".
    if (!m_pathRegExp.match(rest).hasMatch() || request.method() != m_method) {
        return QString();
    }
    // Never null, also for an empty rest.
    return rest.isNull() ? QStringLiteral("") : rest;
}

} // namespace http_request_processor_impl
