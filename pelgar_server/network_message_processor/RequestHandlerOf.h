#pragma once

#include "NetworkMessage.h"
#include "RequestHandler.h"
#include "ResponseError.h"

#include <QString>

#include <type_traits>
#include <utility>

namespace network_message_processor_impl {

// The base of every handler: the copy of its request (the decoded message goes as soon as the
// processing call returns) and the two ways to answer it. A synchronous handler overrides
// handle() and returns reply(...) or refuse(...); one that answers later overrides begin()
// and passes the same to finalize().
template <typename RequestType, typename ResponseType> class RequestHandlerOf : public RequestHandler {
public:
    using Request = RequestType;
    using Response = ResponseType;

    // The factory knows the message to be of the request type.
    explicit RequestHandlerOf(const client_server_protocol::NetworkMessage& message)
        : m_request(static_cast<const Request&>(message))
    {
    }

    const Request& request() const { return m_request; }

protected:
    // The response with the request's id; without arguments, NoError for a response that
    // carries an error item, otherwise the arguments after the id are its payload.
    template <typename... Args> Response* reply(Args&&... args) const
    {
        if constexpr (sizeof...(Args) == 0 && std::is_constructible_v<Response, qint32, const ResponseErrorType&>) {
            return new Response(m_request.requestId(), ResponseErrorType());
        } else {
            return new Response(m_request.requestId(), std::forward<Args>(args)...);
        }
    }

    // The refusal in the request's own response: CommonError with the text, the other members
    // at their error defaults (an id -1, say), as the gate's refusals are made.
    Response* refuse(const QString& text) const
    {
        static_assert(std::is_constructible_v<Response, qint32, const ResponseErrorType&>,
            "only a response with an error item can carry a refusal");
        return new Response(m_request.requestId(), ResponseErrorType(text));
    }

    client_server_protocol::Response* errorResponse(const client_server_protocol::ResponseError& error) const override
    {
        if constexpr (std::is_constructible_v<Response, qint32, const ResponseErrorType&>) {
            return new Response(m_request.requestId(), error);
        } else {
            return nullptr;
        }
    }

private:
    using ResponseErrorType = client_server_protocol::ResponseError;

    const Request m_request;
};

} // namespace network_message_processor_impl

// After the handler class in its source, in namespace network_message_processor_impl: the
// function through which the factory makes the handler of the request type Name. A type that
// the handler table marks Handled without this fails to link.
#define PELGAR_REGISTER_REQUEST_HANDLER(Name)                                                                          \
    RequestHandler* createHandlerOf##Name(const client_server_protocol::NetworkMessage& message);                      \
    RequestHandler* createHandlerOf##Name(const client_server_protocol::NetworkMessage& message)                       \
    {                                                                                                                  \
        static_assert(                                                                                                 \
            std::is_same_v<Name##Handler::Request, client_server_protocol::Name>, #Name "Handler must handle " #Name); \
        return new Name##Handler(message);                                                                             \
    }
