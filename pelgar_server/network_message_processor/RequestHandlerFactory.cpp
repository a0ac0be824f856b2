/*
 * Turns a decoded request into the handler that answers it, through switches generated from
 * PELGAR_REQUEST_HANDLERS. A row's permission decides which switch gets its case: PreLogin and
 * Anyone rows go to the pre-login one, the others to the session one. Both create functions pick
 * the handler from their switch and then call init with the caller's identity. Compile-time checks
 * hold the table and the relayed messages to the protocol's type list, so a forgotten or
 * misnumbered row stops the build.
 */
#include "RequestHandlerFactory.h"

#include "NetworkMessage.h"
#include "RequestHandler.h"
#include "RequestHandlerTable.h"

#include <array>

using client_server_protocol::NetworkMessage;
using client_server_protocol::NetworkMessageType;

namespace network_message_processor_impl {

namespace {

// The two tables must name the same request types, each once and in ascending order; the
// check reports the first type where they part.
struct TypeEntry {
    qint16 value;
    bool isRequest;
};

constexpr TypeEntry kProtocolTypes[] = {
#define PELGAR_FACTORY_PROTOCOL_TYPE(value, name, kind, ...)                                                           \
    { value, NetworkMessageType::Kind::kind == NetworkMessageType::Kind::Request },
    PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_FACTORY_PROTOCOL_TYPE)
#undef PELGAR_FACTORY_PROTOCOL_TYPE
};

// A row whose number differs from the enumerator of its name becomes -1, which makes the
// comparison in firstTypeOutOfTable stop there.
constexpr qint16 kHandlerTableTypes[] = {
#define PELGAR_FACTORY_TABLE_TYPE(value, name, state, permission)                                                      \
    static_cast<qint16>(NetworkMessageType::name) == value ? value : qint16(-1),
    PELGAR_REQUEST_HANDLERS(PELGAR_FACTORY_TABLE_TYPE)
#undef PELGAR_FACTORY_TABLE_TYPE
};

// 0 when every protocol request type is in the handler table in order and nothing else is;
// otherwise the first type that is missing, extra, misnamed or out of place.
constexpr int firstTypeOutOfTable()
{
    std::size_t next = 0;
    for (const TypeEntry& entry : kProtocolTypes) {
        if (!entry.isRequest) {
            continue;
        }
        // The bounds test comes first because a constant expression may not read past the array.
        // Without row 3, index 1 holds 7 when the protocol's 3 comes up, so 3 is returned.
        if (next >= std::size(kHandlerTableTypes) || kHandlerTableTypes[next] != entry.value) {
            return entry.value;
        }
        ++next;
    }
    // Rows left over after the last protocol request have no protocol type to report, hence -1.
    return next == std::size(kHandlerTableTypes) ? 0 : -1;
}
static_assert(firstTypeOutOfTable() == 0, "the handler table must list every request type of the protocol, in order");

// The relayed messages are named with their values too, and none of them is a request.
constexpr bool isProtocolTypeOtherThanRequest(qint16 value)
{
    for (const TypeEntry& entry : kProtocolTypes) {
        if (entry.value == value) {
            return !entry.isRequest;
        }
    }
    return false;
}
#define PELGAR_FACTORY_RELAYED(value, name, permission)                                                                \
    static_assert(static_cast<qint16>(NetworkMessageType::name) == value && isProtocolTypeOtherThanRequest(value),     \
        #name " is listed with the value of its type and is no request");
PELGAR_RELAYED_MESSAGES(PELGAR_FACTORY_RELAYED)
#undef PELGAR_FACTORY_RELAYED

} // namespace

// These stand outside the unnamed namespace because their definitions come from the handlers' own
// sources; inside it they would be local to this source and not link. Awaiting and NoHandler rows
// declare nothing, so they need no definition.
#define PELGAR_FACTORY_DECLARE_Handled(name) RequestHandler* createHandlerOf##name(const NetworkMessage& message);
#define PELGAR_FACTORY_DECLARE_Awaiting(name)
#define PELGAR_FACTORY_DECLARE_NoHandler(name)
#define PELGAR_FACTORY_DECLARE(value, name, state, permission) PELGAR_FACTORY_DECLARE_##state(name)
PELGAR_REQUEST_HANDLERS(PELGAR_FACTORY_DECLARE)
#undef PELGAR_FACTORY_DECLARE

namespace {

// A case for the handled types of one access; nothing for the others.
#define PELGAR_FACTORY_CASE_Handled(name)                                                                              \
    case NetworkMessageType::name:                                                                                     \
        return createHandlerOf##name(message);
#define PELGAR_FACTORY_CASE_Awaiting(name)
#define PELGAR_FACTORY_CASE_NoHandler(name)
// The first word is the access the switch wants, the second that of the row; only equal pairs
// yield a case. Row 212 has Anyone(), whose access is PreLogin, so it gets a case in
// makePreLoginHandler and none in makeSessionHandler.
#define PELGAR_FACTORY_CASE_IF_PreLogin_PreLogin(name, state) PELGAR_FACTORY_CASE_##state(name)
#define PELGAR_FACTORY_CASE_IF_PreLogin_Session(name, state)
#define PELGAR_FACTORY_CASE_IF_Session_PreLogin(name, state)
#define PELGAR_FACTORY_CASE_IF_Session_Session(name, state) PELGAR_FACTORY_CASE_##state(name)

RequestHandler* makePreLoginHandler(const NetworkMessage& message)
{
    switch (message.type().value()) {
#define PELGAR_FACTORY_CASE(value, name, state, permission)                                                            \
    PELGAR_PERMISSION_PASTE(PELGAR_FACTORY_CASE_IF_PreLogin_, PELGAR_PERMISSION_ACCESS_##permission)(name, state)
        PELGAR_REQUEST_HANDLERS(PELGAR_FACTORY_CASE)
#undef PELGAR_FACTORY_CASE
    default:
        return nullptr;
    }
}

RequestHandler* makeSessionHandler(const NetworkMessage& message)
{
    switch (message.type().value()) {
#define PELGAR_FACTORY_CASE(value, name, state, permission)                                                            \
    PELGAR_PERMISSION_PASTE(PELGAR_FACTORY_CASE_IF_Session_, PELGAR_PERMISSION_ACCESS_##permission)(name, state)
        PELGAR_REQUEST_HANDLERS(PELGAR_FACTORY_CASE)
#undef PELGAR_FACTORY_CASE
    default:
        // NoHandler rows such as SendInviteRequest end here, as do the pre-login types.
        return nullptr;
    }
}

} // namespace

RequestHandler* createPreLoginRequestHandler(
    const NetworkMessage& message, PelgarServer* server, const QByteArray& connectionId)
{
    RequestHandler* handler = makePreLoginHandler(message);
    if (handler != nullptr) {
        // The handler was constructed from the message alone, so init supplies the rest before the
        // caller gets it.
        handler->init(-1, server, connectionId, QByteArray());
    }
    return handler;
}

RequestHandler* createRequestHandler(const NetworkMessage& message, qint64 userId, const QByteArray& userSessionId,
    PelgarServer* server, const QByteArray& connectionId)
{
    RequestHandler* handler = makeSessionHandler(message);
    if (handler != nullptr) {
        handler->init(userId, server, connectionId, userSessionId);
    }
    return handler;
}

// Each pre-login row adds a bare case label, and all of them run into the one return true. Type
// 212 gives true as well, and createRequestHandler returns null for it, so its handler comes from
// createPreLoginRequestHandler even when the sender has a session.
bool isPreLoginRequestType(NetworkMessageType type)
{
    switch (type.value()) {
#define PELGAR_FACTORY_PRE_LOGIN_PreLogin(name) case NetworkMessageType::name:
#define PELGAR_FACTORY_PRE_LOGIN_Session(name)
#define PELGAR_FACTORY_PRE_LOGIN(value, name, state, permission)                                                       \
    PELGAR_PERMISSION_PASTE(PELGAR_FACTORY_PRE_LOGIN_, PELGAR_PERMISSION_ACCESS_##permission)(name)
        PELGAR_REQUEST_HANDLERS(PELGAR_FACTORY_PRE_LOGIN)
#undef PELGAR_FACTORY_PRE_LOGIN
        return true;
    default:
        return false;
    }
}

} // namespace network_message_processor_impl
