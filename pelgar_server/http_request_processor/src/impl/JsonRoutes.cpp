// The routing table of the JSON API. Adding a route is one line in the table below, at its
// place in the order.
#include "DownloadJsonRequestHandlers.h"
#include "JsonRequestRoute.h"
#include "MultipartUploadJsonRequestHandlers.h"
#include "SessionJsonRequestHandlers.h"
#include "TextMessageJsonRequestHandlers.h"

namespace http_request_processor_impl {

namespace json_routes {

// Each handler class gets its own instance of this function with one common signature, so its
// address fits the createHandler pointer of a route entry. Handler must derive from
// JsonRequestHandler and be constructible without arguments.
template <typename Handler> JsonRequestHandler* createHandler()
{
    return new Handler();
}

} // namespace json_routes

const JsonRouteEntry& loginJsonRoute()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The body bound is 65536 bytes instead of the default 1048576, and takesUploads
    // stays false.
    static const JsonRouteEntry route { JsonRequestRoute(HttpRequest::Post, QStringLiteral("^login$")),
        &json_routes::createHandler<PostLoginJsonRequestHandler>, kMaxLoginBodySize };
    return route;
}

// The method is part of the match, so GET and POST on "rooms/7/messages" reach different handlers.
// The patterns are anchored at both ends: the one for "messages/5" does not take
// "messages/5/read", and "attachments/12/plan.pdf" matches while "attachments/12/a/b" does not.
// They check only the shape of a number, not that it fits a qint64 or names something that exists.
// Entries that stop after the maker get the default body bound and no uploads; an upload route
// must spell out the bound because the flag comes after it.
const QList<JsonRouteEntry>& authenticatedJsonRoutes()
{
    using json_routes::createHandler;
    using M = HttpRequest::Method;
    // clang-format off
    static const QList<JsonRouteEntry> routes {
        { JsonRequestRoute(M::Get, QStringLiteral("^server-health$")), &createHandler<GetServerHealthJsonRequestHandler> },
        { JsonRequestRoute(M::Get, QStringLiteral("^rooms$")), &createHandler<GetRoomsJsonRequestHandler> },
        { JsonRequestRoute(M::Get, QStringLiteral("^users$")), &createHandler<GetUsersJsonRequestHandler> },
        { JsonRequestRoute(M::Post, QStringLiteral("^rooms/\\d+/messages$")), &createHandler<PostTextMessageJsonRequestHandler> },
        { JsonRequestRoute(M::Get, QStringLiteral("^rooms/\\d+/messages$")), &createHandler<GetTextMessagesJsonRequestHandler> },
        { JsonRequestRoute(M::Delete, QStringLiteral("^messages/\\d+$")), &createHandler<DeleteTextMessageJsonRequestHandler> },
        { JsonRequestRoute(M::Post, QStringLiteral("^messages/\\d+/read$")), &createHandler<ReadTextMessageJsonRequestHandler> },
        { JsonRequestRoute(M::Post, QStringLiteral("^share-files$")), &createHandler<ShareFilesJsonRequestHandler>, kMaxJsonBodySize, true },
        { JsonRequestRoute(M::Post, QStringLiteral("^logout$")), &createHandler<PostLogoutJsonRequestHandler> },
        { JsonRequestRoute(M::Get, QStringLiteral("^status$")), &createHandler<GetStatusJsonRequestHandler> },
        { JsonRequestRoute(M::Get, QStringLiteral("^attachments/\\d+(?:/[^/]+)?$")), &createHandler<GetAttachmentJsonRequestHandler> },
        { JsonRequestRoute(M::Get, QStringLiteral("^users/\\d+/avatar.jpg$")), &createHandler<GetUserAvatarJsonRequestHandler> },
        { JsonRequestRoute(M::Get, QStringLiteral("^messages/\\d+/comments$")), &createHandler<GetCommentsJsonRequestHandler> },
        { JsonRequestRoute(M::Post, QStringLiteral("^messages/\\d+/comments$")), &createHandler<PostCommentJsonRequestHandler> },
        { JsonRequestRoute(M::Get, QStringLiteral("^rooms/\\d+/avatar.jpg$")), &createHandler<GetRoomAvatarJsonRequestHandler> },
        { JsonRequestRoute(M::Post, QStringLiteral("^messages/\\d+/attachments$")), &createHandler<PostAttachFileJsonRequestHandler>, kMaxJsonBodySize, true },
    };
    // clang-format on
    return routes;
}

} // namespace http_request_processor_impl
