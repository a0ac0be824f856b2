// The routing table of the JSON API. Adding a route is one line in the table below, at its
// place in the order.
#include "JsonRequestRoute.h"
#include "SessionJsonRequestHandlers.h"

namespace http_request_processor_impl {

namespace json_routes {

template <typename Handler> JsonRequestHandler* createHandler()
{
    return new Handler();
}

} // namespace json_routes

const JsonRouteEntry& loginJsonRoute()
{
    static const JsonRouteEntry route { JsonRequestRoute(HttpRequest::Post, QStringLiteral("^login$")),
        &json_routes::createHandler<PostLoginJsonRequestHandler> };
    return route;
}

const QList<JsonRouteEntry>& authenticatedJsonRoutes()
{
    using json_routes::createHandler;
    using M = HttpRequest::Method;
    // clang-format off
    static const QList<JsonRouteEntry> routes {
        { JsonRequestRoute(M::Get, QStringLiteral("^server-health$")), &createHandler<GetServerHealthJsonRequestHandler> },
        { JsonRequestRoute(M::Post, QStringLiteral("^logout$")), &createHandler<PostLogoutJsonRequestHandler> },
        { JsonRequestRoute(M::Get, QStringLiteral("^status$")), &createHandler<GetStatusJsonRequestHandler> },
    };
    // clang-format on
    return routes;
}

} // namespace http_request_processor_impl
