#include "TextMessageJsonRequestHandlers.h"

#include "CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher.h"
#include "CreateTextMessageRequest.h"
#include "DeleteTextMessageRequest.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "JsonForms.h"
#include "KeptPerRoom.h"
#include "KeptPerUser.h"
#include "LogRateLimiter.h"
#include "PelgarServer.h"
#include "Room.h"
#include "RoomEngine.h"
#include "RoomRevisions.h"
#include "RoomSet.h"
#include "RoomsDisplayNamesWatcher.h"
#include "SetTextMessagesReadTimestampsRequest.h"
#include "SharedJsonBody.h"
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

// The answer's object of a page: the room, for comments their parent, and the messages.
QJsonObject pageJson(const TextMessagesInRoomResponse& page, bool areComments)
{
    QJsonObject json { { QStringLiteral("roomId"), page.roomId() } };
    if (areComments) {
        json.insert(QStringLiteral("parentMessageId"), page.parentMessageId());
    }
    json.insert(QStringLiteral("messages"), textMessagesToJson(page, areComments));
    return json;
}

// The pages' answers kept, and their bytes together, at most.
constexpr qsizetype kMaxKeptPageBodies = 256;
constexpr qint64 kMaxKeptPageBodyBytes = 64 * 1024 * 1024;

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

// What a room's entry in a room list shows every member alike: the room, and its last message
// of the main thread.
struct RoomListPart {
    Room room;
    TextMessage lastMessage;
};

// Room list parts kept, and their bytes together, at most: the members of a room who all list
// their rooms after one change read the room and its last message once.
constexpr qsizetype kMaxKeptRoomListParts = 16384;
constexpr qint64 kMaxKeptRoomListPartBytes = 64 * 1024 * 1024;

qint64 roomListPartBytes(const RoomListPart& part)
{
    return qint64(sizeof(RoomListPart)) + 2 * (part.room.roomName().size() + part.lastMessage.text().size());
}

// The parts of the rooms that exist, in the order of the ids given; those not kept are read,
// all in one go, and kept.
QList<RoomListPart> roomListParts(Engine* engine, const QList<qint64>& roomIds)
{
    auto* kept = KeptPerRoom<qint64, RoomListPart>::instance(
        engine, QStringLiteral("web room list parts"), kMaxKeptRoomListParts, kMaxKeptRoomListPartBytes);
    QHash<qint64, RoomListPart> parts;
    QList<qint64> missingRoomIds;
    QHash<qint64, quint64> revisions;
    for (const qint64 roomId : roomIds) {
        if (const RoomListPart* part = kept->find(roomId)) {
            parts.insert(roomId, *part);
        } else {
            missingRoomIds.append(roomId);
            revisions.insert(roomId, kept->revision(roomId));
        }
    }
    if (!missingRoomIds.isEmpty()) {
        const RoomSet rooms = engine->roomEngine()->roomsByRoomIds(missingRoomIds);
        const QHash<qint64, TextMessage> lastMessages
            = engine->textMessageEngine()->lastTopLevelTextMessagesByRoomIds(rooms.roomIds());
        for (const Room& room : rooms) {
            const RoomListPart part { room, lastMessages.value(room.roomId()) };
            kept->keep(room.roomId(), room.roomId(), revisions.value(room.roomId()), part, roomListPartBytes(part));
            parts.insert(room.roomId(), part);
        }
    }
    QList<RoomListPart> ordered;
    ordered.reserve(parts.size());
    for (const qint64 roomId : roomIds) {
        const auto part = parts.constFind(roomId);
        if (part != parts.cend()) {
            ordered.append(*part);
        }
    }
    return ordered;
}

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
    const QList<text_message_queries::RoomListPart> parts
        = text_message_queries::roomListParts(engine, chartRooms.keys());
    const UnreadTextMessagesSummary unread = engine->textMessageEngine()->unreadTextMessagesSummary(userId());
    RoomsDisplayNamesWatcher* displayNames = RoomsDisplayNamesWatcher::instance(engine);
    RoomListJsonWriter writer(parts.size());
    for (const text_message_queries::RoomListPart& part : parts) {
        const qint64 roomId = part.room.roomId();
        writer.appendRoom(part.room, engine->userToRoomRelationEngine()->userToRoomRelation(userId(), roomId),
            displayNames->roomDisplayName(roomId, userId()), unread.unreadTextMessagesCount(roomId), part.lastMessage);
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
    // A member of many large rooms, or one whose summary is not held since an upgrade, holds
    // nobody up: the rooms are read between other clients' work, and their writes meanwhile
    // are counted as for a summary held.
    awaitLaterStep();
    answerOnceCounted(std::shared_ptr<const Response>(response));
}

void GetRoomsJsonRequestHandler::answerOnceCounted(const std::shared_ptr<const Response>& owned)
{
    TextMessageEngine* textMessages = server()->engine()->textMessageEngine();
    network_message_processor_impl::forEachRoomInSlices(
        this, textMessages, textMessages->beginUnreadTextMessagesSummary(userId()),
        [](TextMessageEngine* engine, qint64 roomId, int maxRows) {
            return engine->loadUnreadTextMessagesByRoomId(roomId, maxRows);
        },
        [this](const std::function<void()>& step) {
            runAnsweringStorageFailure(step);
            return !hasAnswered();
        },
        [](qint64) {},
        [this, textMessages, owned] {
            // A room joined meanwhile is read as the others were, not at once as the answer is made.
            if (!textMessages->beginUnreadTextMessagesSummary(userId()).isEmpty()) {
                answerOnceCounted(owned);
                return;
            }
            finish(createJsonResponse(*owned));
        });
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

size_t qHash(const TextMessagePageQuery& query, size_t seed)
{
    return qHashMulti(
        seed, query.roomId, query.parentId, query.cursor, query.limit, query.isBackward, query.areComments);
}

Request* TextMessagePageJsonRequestHandler::createPageRequest(const TextMessagePageQuery& query)
{
    m_query = query;
    m_revision = RoomRevisions::instance(server()->engine())->revision(query.roomId);
    return new TextMessagesInRoomRequest(Request::generateRequestId(), query.roomId, query.parentId, query.cursor,
        query.limit, query.isBackward ? TextMessagesInRoomRequest::Previous : TextMessagesInRoomRequest::Next);
}

void TextMessagePageJsonRequestHandler::onResponseCreated(Response* response)
{
    // Read by the pool's task; nobody else touches it.
    const std::shared_ptr<const Response> owned(response);
    const auto* page = dynamic_cast<const TextMessagesInRoomResponse*>(response);
    if (page == nullptr || response->error().isError()) {
        finish(createJsonResponse(*response));
        return;
    }
    using KeptBodies = KeptPerRoom<TextMessagePageQuery, std::shared_ptr<SharedJsonBody>>;
    auto* bodies = KeptBodies::instance(server()->engine(), QStringLiteral("web text message pages"),
        text_message_queries::kMaxKeptPageBodies, text_message_queries::kMaxKeptPageBodyBytes);
    std::shared_ptr<SharedJsonBody> body;
    if (const std::shared_ptr<SharedJsonBody>* kept = bodies->find(m_query)) {
        body = *kept;
    } else {
        body = SharedJsonBody::start([owned, areComments = m_query.areComments] {
            return JsonResponse::okBodyOf(
                text_message_queries::pageJson(static_cast<const TextMessagesInRoomResponse&>(*owned), areComments));
        });
        // Kept while it is made, so that the calls meanwhile wait for it; weighed once made.
        bodies->keep(m_query, m_query.roomId, m_revision, body, 0);
        body->whenReady(bodies,
            [bodies, query = m_query, revision = m_revision, made = std::weak_ptr<SharedJsonBody>(body)](
                const QByteArray& bytes) {
                const std::shared_ptr<SharedJsonBody> ready = made.lock();
                const std::shared_ptr<SharedJsonBody>* current = bodies->find(query);
                if (ready == nullptr || current == nullptr || *current != ready) {
                    return;
                }
                // One that could not be made is made again by the next call.
                if (bytes.isNull()) {
                    bodies->drop(query);
                } else {
                    bodies->keep(query, query.roomId, revision, ready, bytes.size());
                }
            });
    }
    // The protocol handler goes now; the answer comes from the pool.
    awaitLaterStep();
    body->whenReady(this, [this, body](const QByteArray& bytes) {
        finish(bytes.isNull() ? JsonResponse::serverError(QStringLiteral("The request was not answered"))
                              : JsonResponse::okWithBody(bytes));
    });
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
    return createPageRequest(
        TextMessagePageQuery { roomId, parent.isNull() ? 0 : text_message_queries::int64Item(parent), query.cursor,
            query.limit, query.direction == TextMessagesInRoomRequest::Previous, false });
}

QJsonObject GetTextMessagesJsonRequestHandler::responseToJson(const Response& response)
{
    const auto* page = dynamic_cast<const TextMessagesInRoomResponse*>(&response);
    return page == nullptr ? QJsonObject() : text_message_queries::pageJson(*page, false);
}

Request* GetCommentsJsonRequestHandler::createRequest()
{
    qint64 textMessageId = 0;
    if (context() == nullptr || !pathNumberAt(1, &textMessageId)) {
        return nullptr;
    }
    const text_message_queries::PageQuery query = text_message_queries::pageQueryOf(*context()->request());
    return createPageRequest(TextMessagePageQuery { text_message_queries::roomIdOfTextMessage(server(), textMessageId),
        textMessageId, query.cursor, query.limit, query.direction == TextMessagesInRoomRequest::Previous, true });
}

QJsonObject GetCommentsJsonRequestHandler::responseToJson(const Response& response)
{
    const auto* page = dynamic_cast<const TextMessagesInRoomResponse*>(&response);
    return page == nullptr ? QJsonObject() : text_message_queries::pageJson(*page, true);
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
