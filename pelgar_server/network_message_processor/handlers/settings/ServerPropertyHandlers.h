#pragma once

#include "Engine.h"
#include "RequestHandlerOf.h"
#include "ServerPropertyEngine.h"

#include <type_traits>

namespace network_message_processor_impl {

// Answers one server property as the engine reads it (the defaults while it was never stored).
template <typename RequestType, typename ResponseType, auto read>
class ServerPropertyGetterHandler : public RequestHandlerOf<RequestType, ResponseType> {
public:
    using RequestHandlerOf<RequestType, ResponseType>::RequestHandlerOf;

    client_server_protocol::Response* handle() override
    {
        const auto value = (this->engine()->serverPropertyEngine()->*read)();
        if constexpr (std::is_constructible_v<ResponseType, qint32, const client_server_protocol::ResponseError&,
                          decltype(value)>) {
            return this->reply(client_server_protocol::ResponseError(), value);
        } else {
            return this->reply(value);
        }
    }
};

// Stores the request's record exactly as received; the engine writes, and so tells the
// clients, only when it differs from the stored one.
template <typename RequestType, typename ResponseType, auto field, auto write>
class ServerPropertySetterHandler : public RequestHandlerOf<RequestType, ResponseType> {
public:
    using RequestHandlerOf<RequestType, ResponseType>::RequestHandlerOf;

    client_server_protocol::Response* handle() override
    {
        (this->engine()->serverPropertyEngine()->*write)((this->request().*field)());
        return this->reply();
    }
};

} // namespace network_message_processor_impl
