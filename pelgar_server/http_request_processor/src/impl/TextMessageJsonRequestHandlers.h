#pragma once

#include "JsonRequestHandler.h"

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
};

class GetUsersJsonRequestHandler : public UsersToRoomsChartJsonRequestHandler {
public:
    QJsonObject responseToJson(const client_server_protocol::Response& response) override;
};

class GetTextMessagesJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
    QJsonObject responseToJson(const client_server_protocol::Response& response) override;
};

class GetCommentsJsonRequestHandler : public JsonRequestHandler {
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
