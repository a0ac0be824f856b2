#pragma once

#include "JsonRequestHandler.h"

#include "handlers/login/ConnectionLoginClaim.h"

namespace http_request_processor_impl {

// POST login {"userName", "password"}: the native login as a web client; sets the session
// cookie. A connection has one login in progress at most, as a native one: the requests it
// sends ahead are handled side by side, and each directory login holds connections to the
// directory until it is answered.
class PostLoginJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
    QJsonObject responseToJson(const client_server_protocol::Response& response) override;
    JsonResponse createJsonResponse(const client_server_protocol::Response& response) override;
    void onResponseCreated(client_server_protocol::Response* response) override;

protected:
    void begin() override;

private:
    network_message_processor_impl::ConnectionLoginClaim m_claim;
};

// POST logout: ends the caller's session, when the call carries one.
class PostLogoutJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
};

// GET status: who the caller is, without a protocol request.
class GetStatusJsonRequestHandler : public JsonRequestHandler {
protected:
    void begin() override;
};

// GET server-health: the health figures of the server, for those allowed to see them.
class GetServerHealthJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
    QJsonObject responseToJson(const client_server_protocol::Response& response) override;
};

} // namespace http_request_processor_impl
