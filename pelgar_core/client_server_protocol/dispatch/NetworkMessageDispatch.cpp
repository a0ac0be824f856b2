// The operations of NetworkMessage that must know every message class: reading a payload
// and cloning. Both are generated from the type table, so a type cannot be missed.

#include "AllNetworkMessages.h"
#include "ArgList.h"
#include "ByteArrayReader.h"
#include "LogRateLimiter.h"
#include "MessagePayload.h"

#include <QDebug>

#include <type_traits>

namespace client_server_protocol {

namespace network_message_dispatch_impl {

// Each class must carry the type named like it, and derive from the base of its kind.
template <typename M, NetworkMessageType::Kind kind, qint16 value> constexpr bool isDeclaredAsListed()
{
    constexpr bool isRequest = std::is_base_of_v<Request, M>;
    constexpr bool isResponse = std::is_base_of_v<Response, M>;
    // The table's number must equal the class's own kType. A class copied from another with its
    // kType left unchanged stops the build here.
    if constexpr (M::kType != value) {
        return false;
    } else if constexpr (kind == NetworkMessageType::Kind::Request) {
        return isRequest;
    } else if constexpr (kind == NetworkMessageType::Kind::Response) {
        return isResponse;
    } else {
        // Events, broadcasts and commands have no base of their own to test for, so they are told
        // by exclusion: a NetworkMessage that is neither a Request nor a Response.
        return std::is_base_of_v<NetworkMessage, M> && !isRequest && !isResponse;
    }
}

// The classState of a table entry is pasted onto the end of this name, which picks one of the two
// macros. HasClass keeps the code given to it and NoClass drops it, so a class that does not exist
// yet is never named. Any other word in that column gives an undefined macro and fails to compile.
#define PELGAR_DISPATCH_IF_HasClass(...) __VA_ARGS__
#define PELGAR_DISPATCH_IF_NoClass(...)

// Makes one static_assert for each entry with a class. Nothing of it is left at run time. The
// trailing dots take the columns that this use does not need.
#define PELGAR_DISPATCH_CHECK(number, name, kind, compression, classState, ...)                                        \
    PELGAR_DISPATCH_IF_##classState(                                                                                   \
        static_assert(isDeclaredAsListed<client_server_protocol::name, NetworkMessageType::Kind::kind, number>(),      \
            #name " must carry its own type and derive from the base of its kind");)
PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_DISPATCH_CHECK)
#undef PELGAR_DISPATCH_CHECK

template <typename M> NetworkMessage* readAs(const ArgList& args)
{
    // fromArgs reports a refusal by returning a null message, not by an error. Only a message that
    // is not null is moved to the heap, and the caller then owns it.
    M message = M::fromArgs(args);
    if (message.isNull()) {
        return nullptr;
    }
    return new M(std::move(message));
}

// The message of a defined type read from its list, or null when its class refuses the list
// (or does not exist yet).
NetworkMessage* readMessage(NetworkMessageType type, const ArgList& args)
{
    switch (type.value()) {
// Each entry with a class becomes one case that returns at once. Two such entries with the same
// number would be duplicate cases, which the compiler rejects.
#define PELGAR_DISPATCH_READ_CASE(number, name, kind, compression, classState, ...)                                    \
    PELGAR_DISPATCH_IF_##classState(case number : return readAs<client_server_protocol::name>(args);)
        PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_DISPATCH_READ_CASE)
#undef PELGAR_DISPATCH_READ_CASE
    default:
        // Reached by a type whose entry says NoClass, as no case is generated for it.
        return nullptr;
    }
}

} // namespace network_message_dispatch_impl

// For callers without a limit of their own: the protocol's general bound on an uncompressed body
// applies.
NetworkMessage* NetworkMessage::createFromByteArray(const QByteArray& payload)
{
    return createFromByteArray(payload, client_server_protocol_impl::kMaxUncompressedBodySize);
}

// A plain payload is a 16-bit type followed by the arguments. A compressed one starts with the
// mark, then has the real type, then the compressed arguments. The result is null on every
// refusal, otherwise a new object that the caller must delete.
NetworkMessage* NetworkMessage::createFromByteArray(const QByteArray& payload, qsizetype maxInflatedBodySize)
{
    ByteArrayReader reader(&payload);
    qint16 typeValue = 0;
    if (!reader.readInt16To(&typeValue)) {
        REDUV_LIMITED_CRITICAL() << "Cannot read quint16 from serializedNetworkMessage";
        return nullptr;
    }
    const bool isCompressed = typeValue == NetworkMessageType::NetworkMessageWithCompressedArgsDataMark;
    // After the mark, the second read overwrites typeValue with the real type. From here on only
    // isCompressed remembers that the mark was there.
    if (isCompressed && !reader.readInt16To(&typeValue)) {
        REDUV_LIMITED_CRITICAL() << "Cannot read quint16 from serializedNetworkMessage";
        return nullptr;
    }
    // The reader gives a signed value while type numbers are looked up unsigned: a value read as
    // -2 becomes 65534, not a negative number.
    const quint16 typeNumber = quint16(typeValue);
    const NetworkMessageType type = NetworkMessageType::fromInt(typeNumber);
    if (type == NetworkMessageType::Unknown) {
        REDUV_LIMITED_CRITICAL() << "Unexpected typeValue=" << typeNumber;
        return nullptr;
    }
    // A mark right after the first mark ends up here. Compression is one layer around a message
    // and cannot be nested.
    if (type == NetworkMessageType::NetworkMessageWithCompressedArgsDataMark) {
        REDUV_LIMITED_CRITICAL() << "NetworkMessageWithCompressedArgsDataMark is unexpected";
        return nullptr;
    }
    QByteArray body = reader.readRemaining();
    if (isCompressed) {
        // Refused, not read as empty: an empty body may still make a message, of another meaning.
        const qint64 inflatedSize = client_server_protocol_impl::declaredInflatedSize(body);
        // Tested before anything is inflated, so the declared size alone is enough to refuse. With
        // a limit of 1000, a declared 1000 goes on and 1001 is refused.
        if (inflatedSize > maxInflatedBodySize) {
            REDUV_LIMITED_CRITICAL() << "Compressed body of" << inflatedSize << "bytes, more than"
                                     << maxInflatedBodySize;
            return nullptr;
        }
        // A body that does not inflate (corrupt or cut short) is read as an empty one.
        if (!client_server_protocol_impl::uncompressBody(body, &body, maxInflatedBodySize)) {
            body.clear();
        }
    }
    ArgList args;
    if (!ArgList::fromByteArray(body, &args)) {
        REDUV_LIMITED_CRITICAL() << "Cannot create args";
        return nullptr;
    }
    // Null has two causes that the log line below does not tell apart: the class refused the
    // arguments, or the type is defined but has no class.
    NetworkMessage* message = network_message_dispatch_impl::readMessage(type, args);
    if (!message) {
        REDUV_LIMITED_CRITICAL() << "Cannot create" << NetworkMessageType::literalName(type.value())
                                 << "from QByteArray";
    }
    return message;
}

// Copies the object as its real class, chosen by m_type, and gives the copy to the caller to own.
// The static_cast is not checked at run time, so m_type must match the class the object was
// created as; the static_asserts above tie kType to the table for the same reason.
NetworkMessage* NetworkMessage::clone() const
{
    switch (m_type.value()) {
#define PELGAR_DISPATCH_CLONE_CASE(number, name, kind, compression, classState, ...)                                   \
    PELGAR_DISPATCH_IF_##classState(                                                                                   \
        case number                                                                                                    \
        : return new client_server_protocol::name(static_cast<const client_server_protocol::name&>(*this));)
        // Unknown and the mark have handwritten cases below. Giving either of them HasClass in the
        // table would produce a duplicate case and stop the build.
        PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_DISPATCH_CLONE_CASE)
#undef PELGAR_DISPATCH_CLONE_CASE
    case NetworkMessageType::Unknown:
        REDUV_LIMITED_CRITICAL() << "Unknown is unexpected";
        return nullptr;
    case NetworkMessageType::NetworkMessageWithCompressedArgsDataMark:
        REDUV_LIMITED_CRITICAL() << "NetworkMessageWithCompressedArgsDataMark is unexpected";
        return nullptr;
    default:
        // A type whose entry says NoClass comes here, so adding its class to the table is what
        // makes it clonable.
        REDUV_LIMITED_CRITICAL() << "Unhandled case:" << QString::number(m_type.value());
        return nullptr;
    }
}

namespace network_message_dispatch_impl {

// The class of each response type that has one; void for every other type.
template <NetworkMessageType::Value> struct ResponseClassOf {
    using Type = void;
};
// Specializes the template for one response type. The specializations have to stand before the
// first use of ResponseClassOf with that type, which is why they come ahead of makeErrorResponse.
#define PELGAR_DISPATCH_RESPONSE_CLASS_OF_Response(name)                                                               \
    template <> struct ResponseClassOf<NetworkMessageType::name> {                                                     \
        using Type = client_server_protocol::name;                                                                     \
    };
// The other kinds expand to nothing, but each needs its macro, because the kind is pasted into the
// name. A new kind in the table needs a line here and in the two lists further down.
#define PELGAR_DISPATCH_RESPONSE_CLASS_OF_Request(name)
#define PELGAR_DISPATCH_RESPONSE_CLASS_OF_Event(name)
#define PELGAR_DISPATCH_RESPONSE_CLASS_OF_Broadcast(name)
#define PELGAR_DISPATCH_RESPONSE_CLASS_OF_Command(name)
#define PELGAR_DISPATCH_RESPONSE_CLASS_OF_NotAMessage(name)
// Two choices in a row: classState decides whether anything is kept, then kind decides what. A
// Response entry with NoClass therefore gets no specialization, and its Type stays void.
#define PELGAR_DISPATCH_RESPONSE_CLASS_OF(number, name, kind, compression, classState, ...)                            \
    PELGAR_DISPATCH_IF_##classState(PELGAR_DISPATCH_RESPONSE_CLASS_OF_##kind(name))
PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_DISPATCH_RESPONSE_CLASS_OF)
#undef PELGAR_DISPATCH_RESPONSE_CLASS_OF
#undef PELGAR_DISPATCH_RESPONSE_CLASS_OF_NotAMessage
#undef PELGAR_DISPATCH_RESPONSE_CLASS_OF_Command
#undef PELGAR_DISPATCH_RESPONSE_CLASS_OF_Broadcast
#undef PELGAR_DISPATCH_RESPONSE_CLASS_OF_Event
#undef PELGAR_DISPATCH_RESPONSE_CLASS_OF_Request
#undef PELGAR_DISPATCH_RESPONSE_CLASS_OF_Response

// The error response of that type, or null while it has no class (and for Unknown). A
// class named as an error response must be constructible from an id and an error.
template <NetworkMessageType::Value responseType>
QSharedPointer<Response> makeErrorResponse(qint32 requestId, const ResponseError& error)
{
    using R = typename ResponseClassOf<responseType>::Type;
    // The branch not taken is discarded at compile time, so the code that creates an R is not
    // instantiated for void.
    if constexpr (std::is_void_v<R>) {
        return nullptr;
    } else {
        static_assert(std::is_constructible_v<R, qint32, const ResponseError&>,
            "an error response needs a constructor from the request id and the ResponseError");
        return QSharedPointer<Response>(new R(requestId, error));
    }
}

} // namespace network_message_dispatch_impl

// Finds the answer through the errorResponse column of the request's own entry and carries the
// request's id over to it. The result is null when that column names a type without a class, or
// when the type is not of the Request kind, so callers must test it.
QSharedPointer<Response> NetworkMessage::createErrorResponse(const Request& request, const ResponseError& error)
{
    using network_message_dispatch_impl::makeErrorResponse;
    switch (request.type().value()) {
// classState is not consulted here: a request without a class still gets its case. Whether an
// answer can be made depends on the class of the response alone.
#define PELGAR_DISPATCH_ERROR_RESPONSE_CASE_Request(number, errorResponse)                                             \
    case number:                                                                                                       \
        return makeErrorResponse<NetworkMessageType::errorResponse>(request.requestId(), error);
#define PELGAR_DISPATCH_ERROR_RESPONSE_CASE_Response(number, errorResponse)
#define PELGAR_DISPATCH_ERROR_RESPONSE_CASE_Event(number, errorResponse)
#define PELGAR_DISPATCH_ERROR_RESPONSE_CASE_Broadcast(number, errorResponse)
#define PELGAR_DISPATCH_ERROR_RESPONSE_CASE_Command(number, errorResponse)
#define PELGAR_DISPATCH_ERROR_RESPONSE_CASE_NotAMessage(number, errorResponse)
#define PELGAR_DISPATCH_ERROR_RESPONSE_CASE(number, name, kind, compression, classState, errorResponse)                \
    PELGAR_DISPATCH_ERROR_RESPONSE_CASE_##kind(number, errorResponse)
        PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_DISPATCH_ERROR_RESPONSE_CASE)
#undef PELGAR_DISPATCH_ERROR_RESPONSE_CASE
#undef PELGAR_DISPATCH_ERROR_RESPONSE_CASE_NotAMessage
#undef PELGAR_DISPATCH_ERROR_RESPONSE_CASE_Command
#undef PELGAR_DISPATCH_ERROR_RESPONSE_CASE_Broadcast
#undef PELGAR_DISPATCH_ERROR_RESPONSE_CASE_Event
#undef PELGAR_DISPATCH_ERROR_RESPONSE_CASE_Response
#undef PELGAR_DISPATCH_ERROR_RESPONSE_CASE_Request
    default:
        return nullptr;
    }
}

// For a caller that knows the type of the answer but has no request object. It searches the
// errorResponse column of the requests, so a response type that no request names there gives null
// even if it has a class.
QSharedPointer<Response> NetworkMessage::createErrorResponse(
    NetworkMessageType responseType, qint32 requestId, const ResponseError& error)
{
    using network_message_dispatch_impl::makeErrorResponse;
    // A chain, not a switch: the requests refused by a ServerErrorEvent all name Unknown. Taken
    // only for an answer that cannot be sent.
#define PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_Request(errorResponse)                                                  \
    if (NetworkMessageType::errorResponse != NetworkMessageType::Unknown                                               \
        && responseType.value() == NetworkMessageType::errorResponse) {                                                \
        return makeErrorResponse<NetworkMessageType::errorResponse>(requestId, error);                                 \
    }
#define PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_Response(errorResponse)
#define PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_Event(errorResponse)
#define PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_Broadcast(errorResponse)
#define PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_Command(errorResponse)
#define PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_NotAMessage(errorResponse)
#define PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE(number, name, kind, compression, classState, errorResponse)             \
    PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_##kind(errorResponse)
    // Expands to one if for each request entry. Where several requests share an errorResponse, the
    // first match returns, and the later ones would have built the same answer. A responseType of
    // Unknown matches none of them and falls through to null.
    PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE)
#undef PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE
#undef PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_NotAMessage
#undef PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_Command
#undef PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_Broadcast
#undef PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_Event
#undef PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_Response
#undef PELGAR_DISPATCH_ERROR_RESPONSE_OF_TYPE_Request
    return nullptr;
}

#undef PELGAR_DISPATCH_IF_NoClass
#undef PELGAR_DISPATCH_IF_HasClass

} // namespace client_server_protocol
