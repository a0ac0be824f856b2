#include "LogoutRequestHandler.h"

#include "LogoutResponse.h"
#include "UserSession.h"

namespace network_message_processor_impl {

LogoutRequestHandler::LogoutRequestHandler(const client_server_protocol::NetworkMessage& message)
    : m_request(static_cast<const client_server_protocol::LogoutRequest&>(message))
{
}

client_server_protocol::Response* LogoutRequestHandler::handle()
{
    // Deleted after the response is on its way to the connection.
    if (UserSession* session = userSession()) {
        session->deleteLater();
    }
    return new client_server_protocol::LogoutResponse(m_request.requestId(), client_server_protocol::ResponseError());
}

} // namespace network_message_processor_impl
