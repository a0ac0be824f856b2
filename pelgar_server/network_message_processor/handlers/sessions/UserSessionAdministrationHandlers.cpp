// Where an account is logged in, and the end of one of those sessions.
#include "DeleteUserSessionRequest.h"
#include "DeleteUserSessionResponse.h"
#include "Engine.h"
#include "NetworkMessage.h"
#include "PelgarServer.h"
#include "RequestHandlerOf.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionInfo.h"
#include "UserSessionInfosRequest.h"
#include "UserSessionInfosResponse.h"
#include "UserSessionPool.h"

namespace network_message_processor_impl {

// The live sessions of the account, newest first; none for an account that does not exist.
class UserSessionInfosRequestHandler : public RequestHandlerOf<client_server_protocol::UserSessionInfosRequest,
                                           client_server_protocol::UserSessionInfosResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        UserSessionInfoList infos;
        for (const UserSession* session : server()->userSessionPool()->userSessionsByUserId(request().userId())) {
            infos.append(session->userSessionInfo());
        }
        return reply(client_server_protocol::ResponseError(), request().userId(), infos);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UserSessionInfosRequest)

// A user ends its own sessions, an administrator anybody's. The session goes after the answer
// has been handed to the connection, and takes its connections with it.
class DeleteUserSessionRequestHandler : public RequestHandlerOf<client_server_protocol::DeleteUserSessionRequest,
                                            client_server_protocol::DeleteUserSessionResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        UserSession* session = server()->userSessionPool()->findByUserSessionIdHash(request().userSessionIdHash());
        if (session == nullptr) {
            return reply();
        }
        // The stored flag counts, whatever the account's status.
        const bool isAdmin = engine()->userEngine()->userByUserId(userId()).isAdmin();
        if (session->userId() != userId() && !isAdmin) {
            return refuse(QStringLiteral("Permission denied."));
        }
        endUserSession(session);
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(DeleteUserSessionRequest)

} // namespace network_message_processor_impl
