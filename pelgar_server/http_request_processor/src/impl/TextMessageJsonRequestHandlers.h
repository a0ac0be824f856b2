#pragma once

#include "JsonRequestHandler.h"

#include <memory>

// The rooms and users a web client may see, the messages of a room and the comments of a
// message, and posting, reading and deleting messages: each through the protocol request a
// native client would send.
namespace http_request_processor_impl {

// Both ask for the caller's users-to-rooms chart.
class UsersToRoomsChartJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
};

class GetRoomsJsonRequestHandler : public UsersToRoomsChartJsonRequestHandler {
public:
    JsonResponse createJsonResponse(const client_server_protocol::Response& response) override;
    // A first unread summary is read in slices before the answer is written.
    void onResponseCreated(client_server_protocol::Response* response) override;

private:
    void answerOnceCounted(const std::shared_ptr<const client_server_protocol::Response>& owned);
};

class GetUsersJsonRequestHandler : public UsersToRoomsChartJsonRequestHandler {
public:
    QJsonObject responseToJson(const client_server_protocol::Response& response) override;
};

// What a page of messages is asked for by; the rest of its answer follows from the room's
// messages at its revision.
struct TextMessagePageQuery {
    qint64 roomId = 0;
    qint64 parentId = 0;
    qint64 cursor = 0;
    qint32 limit = 0;
    bool isBackward = false;
    bool areComments = false;

    bool operator==(const TextMessagePageQuery&) const = default;
};
size_t qHash(const TextMessagePageQuery& query, size_t seed = 0);

// A page of a room's messages, or of a message's comments: its answer is the same for everyone
// who may read the room, and is made once, on the thread pool, for all who ask for it until the
// room's messages change.
class TextMessagePageJsonRequestHandler : public JsonRequestHandler {
public:
    void onResponseCreated(client_server_protocol::Response* response) override;

protected:
    // The protocol request of the query, which is kept for the answer.
    client_server_protocol::Request* createPageRequest(const TextMessagePageQuery& query);

private:
    TextMessagePageQuery m_query;
    // Of the query's room, read before its page was.
    quint64 m_revision = 0;
};

class GetTextMessagesJsonRequestHandler : public TextMessagePageJsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
    QJsonObject responseToJson(const client_server_protocol::Response& response) override;
};

class GetCommentsJsonRequestHandler : public TextMessagePageJsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
    QJsonObject responseToJson(const client_server_protocol::Response& response) override;
};

class PostTextMessageJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
};

class PostCommentJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
};

// Refuses, before the request is made, a message that does not exist or lies in a room the caller
// is not in: the protocol handler skips such a message and still answers done.
class ReadTextMessageJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequestOrError(JsonResponse& error) override;
    client_server_protocol::Request* createRequest() override;
};

class DeleteTextMessageJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
};

} // namespace http_request_processor_impl
