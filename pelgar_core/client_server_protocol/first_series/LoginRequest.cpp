#include "LoginRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

LoginRequest::LoginRequest()
    : Request(kType)
{
}

LoginRequest::LoginRequest(qint32 requestId, const QString& userName, const QString& password, ClientType clientType,
    const QString& clientDeviceToken, bool isClientSignedByProductionCertificate)
    : Request(kType, requestId)
    , m_userName(userName)
    , m_password(password)
    , m_clientType(clientType)
    , m_clientDeviceToken(clientDeviceToken)
    , m_isClientSignedByProductionCertificate(isClientSignedByProductionCertificate)
{
}

const MessageFields<LoginRequest>& LoginRequest::fields()
{
    using R = LoginRequest;
    // Older clients stop after the password (a fourth item alone is ignored), or after the
    // device token.
    static const MessageFields<R> fields({
        { &R::m_userName, arg_item::String, "m_userName" },
        { &R::m_password, arg_item::String, "m_password", field_text::hidden },
        { &R::m_clientType, arg_item::Int8, "m_clientType.name()", field::optionalFrom(5) },
        { &R::m_clientDeviceToken, arg_item::String, "m_clientDeviceToken.size()", field_text::size },
        { &R::m_isClientSignedByProductionCertificate, arg_item::Bool, "m_isClientSignedByProductionCertificate",
            field::optionalFrom(6) },
    });
    return fields;
}

LoginRequest LoginRequest::fromArgs(const ArgList& args)
{
    // Clients too old to say are taken as signed for production.
    LoginRequest start;
    start.m_isClientSignedByProductionCertificate = true;
    return fields().read(args, start);
}

PELGAR_NETWORK_MESSAGE_WRITERS(LoginRequest)

} // namespace client_server_protocol
