#include "TextMessageJsonRequestHandlers.h"

#include "CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher.h"
#include "CreateTextMessageRequest.h"
#include "DeleteTextMessageRequest.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "JsonForms.h"
#include "KeptPerUser.h"
#include "LogRateLimiter.h"
#include "PelgarServer.h"
#include "RoomEngine.h"
#include "RoomSet.h"
#include "RoomsDisplayNamesWatcher.h"
#include "SetTextMessagesReadTimestampsRequest.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageSet.h"
#include "TextMessagesInRoomRequest.h"
#include "TextMessagesInRoomResponse.h"
#include "UnreadTextMessagesSummary.h"
#include "UserEngine.h"
#include "UserSet.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "UsersToRoomsChartRequest.h"
#include "UsersToRoomsChartResponse.h"
#include "handlers/messages/RoomSlices.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

#include <limits>
#include <memory>
#include <optional>

namespace http_request_processor_impl {

using client_server_protocol::CreateTextMessageRequest;
using client_server_protocol::DeleteTextMessageRequest;
using client_server_protocol::Request;
using client_server_protocol::Response;
using client_server_protocol::SetTextMessagesReadTimestampsRequest;
using client_server_protocol::TextMessagesInRoomRequest;
using client_server_protocol::TextMessagesInRoomResponse;
using client_server_protocol::UsersToRoomsChartRequest;
using client_server_protocol::UsersToRoomsChartResponse;

namespace text_message_queries {

// Where a page of messages starts, how many it holds at most and which way it reads, from
// the query items "cursor", "limit" and "direction".
struct PageQuery {
    qint64 cursor = 0;
    qint32 limit = std::numeric_limits<qint32>::max();
    TextMessagesInRoomRequest::Direction direction = TextMessagesInRoomRequest::Next;
};

// A text that is not a number reads as 0.
qint64 int64Item(const HttpHeader& item)
{
    bool isNumber = false;
    const qint64 value = item.value().toLongLong(&isNumber, 10);
    return isNumber ? value : 0;
}

PageQuery pageQueryOf(const HttpRequest& request)
{
    PageQuery query;
    const QString direction = request.queryItem(QStringLiteral("direction")).value();
    const bool isBackward = direction == QLatin1String("backward") || direction == QLatin1String("back");
    query.direction = isBackward ? TextMessagesInRoomRequest::Previous : TextMessagesInRoomRequest::Next;

    // -1 stands for "not given", as an absent item does.
    const HttpHeader cursor = request.queryItem(QStringLiteral("cursor"));
    const qint64 cursorValue = cursor.isNull() ? -1 : int64Item(cursor);
    if (cursorValue != -1) {
        query.cursor = cursorValue;
    } else {
        query.cursor = isBackward ? std::numeric_limits<qint64>::max() : 0;
    }

    const HttpHeader limit = request.queryItem(QStringLiteral("limit"));
    if (!limit.isNull()) {
        bool isNumber = false;
        const qint32 value = limit.value().toInt(&isNumber, 10);
        if (!isNumber) {
            query.limit = 0;
        } else if (value != -1) {
            query.limit = value;
        }
    }
    return query;
}

// The "content" text of a JSON body; nothing when the body is not JSON.
std::optional<QString> contentOf(const HttpRequest& request)
{
    const QJsonDocument document = QJsonDocument::fromJson(request.body());
    if (document.isNull()) {
        return std::nullopt;
    }
    return document.object().value(QStringLiteral("content")).toString();
}

// The room of a message, 0 when there is no such message.
qint64 roomIdOfTextMessage(PelgarServer* server, qint64 textMessageId)
{
    return server->engine()->textMessageEngine()->textMessageByTextMessageId(textMessageId).roomId();
}

// The messages of a page with or without a parent, in the page's order, each with its
// attachments and number of comments.
QJsonArray textMessagesToJson(const TextMessagesInRoomResponse& page, bool areComments)
{
    const QList<Attachment>& attachments = page.attachments().list();
    QJsonArray messages;
    for (const TextMessage& textMessage : page.textMessages()) {
        if (textMessage.hasParentTextMessage() != areComments) {
            continue;
        }
        const int commentCount = page.commentCountByMessageId().value(textMessage.textMessageId(), 0);
        const QJsonObject message = textMessageToJson(textMessage, attachments, commentCount);
        if (isJsonRecordWithinBound(message, "message", textMessage.textMessageId())) {
            messages.append(message);
        }
    }
    return messages;
}

// The default record in full: empty property bytes read back the same, but log the priority,
// issue type and issue status they lack.
Request* newTextMessageRequest(qint64 roomId, qint64 parentTextMessageId, const QString& text)
{
    return new CreateTextMessageRequest(Request::generateRequestId(), roomId, parentTextMessageId,
        TextMessageType::Regular, TextMarkupType::TextPlain, text, TextMessageProperties().toByteArray());
}

// The answer of a user's room list and the rooms of the chart it was built from.
struct RoomList {
    QMap<qint64, qint64> roomIdToLastModifiedPairs;
    QByteArray body;
};

} // namespace text_message_queries

Request* UsersToRoomsChartJsonRequestHandler::createRequest()
{
    return new UsersToRoomsChartRequest(Request::generateRequestId(), QByteArray());
}

JsonResponse GetRoomsJsonRequestHandler::createJsonResponse(const Response& response)
{
    const auto* chart = dynamic_cast<const UsersToRoomsChartResponse*>(&response);
    if (chart == nullptr || response.error().isError()) {
        return JsonRequestHandler::createJsonResponse(response);
    }
    Engine* engine = server()->engine();
    const QMap<qint64, qint64> chartRooms = chart->chart().roomIdToLastModifiedPairs();
    // Kept for the rooms of the chart it was built from: a chart built before a change
    // answered afterwards gets a list of its own. A kept chart shares its rooms with the
    // list's, which makes the comparison free.
    auto* answers = KeptPerUser<text_message_queries::RoomList>::instance(engine, QStringLiteral("web room lists"));
    const text_message_queries::RoomList* kept = answers->find(userId());
    if (kept != nullptr && kept->roomIdToLastModifiedPairs == chartRooms) {
        return JsonResponse::okWithBody(kept->body);
    }
    const quint64 generation = answers->generation();
    const RoomSet rooms = engine->roomEngine()->roomsByRoomIds(chartRooms.keys());
    const UnreadTextMessagesSummary unread = engine->textMessageEngine()->unreadTextMessagesSummary(userId());
    RoomsDisplayNamesWatcher* displayNames = RoomsDisplayNamesWatcher::instance(engine);
    const QHash<qint64, TextMessage> lastMessages
        = engine->textMessageEngine()->lastTopLevelTextMessagesByRoomIds(rooms.roomIds());
    RoomListJsonWriter writer(rooms.size());
    for (const Room& room : rooms) {
        const qint64 roomId = room.roomId();
        writer.appendRoom(room, engine->userToRoomRelationEngine()->userToRoomRelation(userId(), roomId),
            displayNames->roomDisplayName(roomId, userId()), unread.unreadTextMessagesCount(roomId),
            lastMessages.value(roomId));
    }
    const text_message_queries::RoomList list { chartRooms, writer.finish() };
    answers->keep(userId(), generation, list);
    return JsonResponse::okWithBody(list.body);
}

void GetRoomsJsonRequestHandler::onResponseCreated(Response* response)
{
    if (dynamic_cast<const UsersToRoomsChartResponse*>(response) == nullptr || response->error().isError()) {
        JsonRequestHandler::onResponseCreated(response);
        return;
    }
    const std::shared_ptr<const Response> owned(response);
    TextMessageEngine* textMessages = server()->engine()->textMessageEngine();
    // A member of many large rooms, or one whose summary is not held since an upgrade, holds
    // nobody up: the rooms are read between other clients' work, and their writes meanwhile
    // are counted as for a summary held.
    awaitLaterStep();
    network_message_processor_impl::forEachRoomInSlices(
        this, textMessages, textMessages->beginUnreadTextMessagesSummary(userId()),
        [](TextMessageEngine* engine, qint64 roomId, int maxRows) {
            return engine->loadUnreadTextMessagesByRoomId(roomId, maxRows);
        },
        [this](const std::function<void()>& step) {
            runAnsweringStorageFailure(step);
            return !hasAnswered();
        },
        [](qint64) {}, [this, owned] { finish(createJsonResponse(*owned)); });
}

QJsonObject GetUsersJsonRequestHandler::responseToJson(const Response& response)
{
    const auto* chart = dynamic_cast<const UsersToRoomsChartResponse*>(&response);
    if (chart == nullptr) {
        return QJsonObject();
    }
    // Named as the native user records name them: no first and last names the requester may
    // not see.
    Engine* engine = server()->engine();
    const UserSet users = usersWithPersonalDetailsVisibleTo(
        engine->userEngine()->usersByUserIds(chart->chart().userIdToLastModifiedPairs().keys()), userId(), engine);
    QJsonArray userForms;
    for (const User& user : users) {
        const QJsonObject userForm = userToJson(user);
        if (isJsonRecordWithinBound(userForm, "user", user.userId())) {
            userForms.append(userForm);
        }
    }
    return QJsonObject { { QStringLiteral("users"), userForms } };
}

Request* GetTextMessagesJsonRequestHandler::createRequest()
{
    qint64 roomId = 0;
    if (context() == nullptr || !pathNumberAt(1, &roomId)) {
        return nullptr;
    }
    const HttpRequest& request = *context()->request();
    const HttpHeader parent = request.queryItem(QStringLiteral("parent"));
    const text_message_queries::PageQuery query = text_message_queries::pageQueryOf(request);
    return new TextMessagesInRoomRequest(Request::generateRequestId(), roomId,
        parent.isNull() ? 0 : text_message_queries::int64Item(parent), query.cursor, query.limit, query.direction);
}

QJsonObject GetTextMessagesJsonRequestHandler::responseToJson(const Response& response)
{
    const auto* page = dynamic_cast<const TextMessagesInRoomResponse*>(&response);
    if (page == nullptr) {
        return QJsonObject();
    }
    return QJsonObject { { QStringLiteral("roomId"), page->roomId() },
        { QStringLiteral("messages"), text_message_queries::textMessagesToJson(*page, false) } };
}

Request* GetCommentsJsonRequestHandler::createRequest()
{
    qint64 textMessageId = 0;
    if (context() == nullptr || !pathNumberAt(1, &textMessageId)) {
        return nullptr;
    }
    const text_message_queries::PageQuery query = text_message_queries::pageQueryOf(*context()->request());
    return new TextMessagesInRoomRequest(Request::generateRequestId(),
        text_message_queries::roomIdOfTextMessage(server(), textMessageId), textMessageId, query.cursor, query.limit,
        query.direction);
}

QJsonObject GetCommentsJsonRequestHandler::responseToJson(const Response& response)
{
    const auto* page = dynamic_cast<const TextMessagesInRoomResponse*>(&response);
    if (page == nullptr) {
        return QJsonObject();
    }
    return QJsonObject { { QStringLiteral("roomId"), page->roomId() },
        { QStringLiteral("parentMessageId"), page->parentMessageId() },
        { QStringLiteral("messages"), text_message_queries::textMessagesToJson(*page, true) } };
}

Request* PostTextMessageJsonRequestHandler::createRequest()
{
    qint64 roomId = 0;
    if (context() == nullptr || !pathNumberAt(1, &roomId)) {
        return nullptr;
    }
    const std::optional<QString> content = text_message_queries::contentOf(*context()->request());
    return content ? text_message_queries::newTextMessageRequest(roomId, 0, *content) : nullptr;
}

Request* PostCommentJsonRequestHandler::createRequest()
{
    qint64 textMessageId = 0;
    if (context() == nullptr || !pathNumberAt(1, &textMessageId)) {
        return nullptr;
    }
    const std::optional<QString> content = text_message_queries::contentOf(*context()->request());
    return content ? text_message_queries::newTextMessageRequest(
               text_message_queries::roomIdOfTextMessage(server(), textMessageId), textMessageId, *content)
                   : nullptr;
}

Request* ReadTextMessageJsonRequestHandler::createRequestOrError(JsonResponse& error)
{
    std::unique_ptr<Request> request(JsonRequestHandler::createRequestOrError(error));
    qint64 textMessageId = 0;
    if (request == nullptr || !pathNumberAt(1, &textMessageId)) {
        return nullptr;
    }
    // A native batch may name messages the reader cannot mark; the one message of this call must
    // not answer as marked when nothing was written.
    Engine* engine = server()->engine();
    const TextMessage textMessage = engine->textMessageEngine()->textMessageByTextMessageId(textMessageId);
    QString reason;
    if (textMessage.isNull()) {
        reason = EngineErrors::textMessageNotFound(textMessageId);
    } else if (engine->userToRoomRelationEngine()->userToRoomRelation(userId(), textMessage.roomId()).isNull()) {
        reason = EngineErrors::userToRoomRelationNotFound(userId(), textMessage.roomId());
    } else {
        return request.release();
    }
    REDUV_LIMITED_WARNING() << "Permission denied for" << request->type().name() << ";" << reason;
    error = refusalOf(*request);
    return nullptr;
}

Request* ReadTextMessageJsonRequestHandler::createRequest()
{
    qint64 textMessageId = 0;
    if (!pathNumberAt(1, &textMessageId)) {
        return nullptr;
    }
    return new SetTextMessagesReadTimestampsRequest(Request::generateRequestId(), { textMessageId }, {});
}

Request* DeleteTextMessageJsonRequestHandler::createRequest()
{
    qint64 textMessageId = 0;
    if (!pathNumberAt(1, &textMessageId)) {
        return nullptr;
    }
    return new DeleteTextMessageRequest(Request::generateRequestId(), textMessageId);
}

} // namespace http_request_processor_impl
