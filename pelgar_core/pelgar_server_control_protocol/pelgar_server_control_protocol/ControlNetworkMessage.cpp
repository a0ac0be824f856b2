/*
 * Turns control messages into bytes and back, and holds what requests and responses share.
 * Outgoing, a message writes its type and then the items its subclass supplies through toArgs.
 * Incoming, createFromByteArray reads the type, parses the rest into an ArgList and lets the
 * fromArgs of the matching class build the message. A failure on the way in is logged and ends in
 * a null pointer, so callers never receive a message in its null state.
 */
#include "pelgar_server_control_protocol/ControlNetworkMessage.h"

#include "ArgList.h"
#include "pelgar_server_control_protocol/ControlPingRequest.h"
#include "pelgar_server_control_protocol/ControlPingResponse.h"
#include "pelgar_server_control_protocol/ControlServerErrorEvent.h"
#include "pelgar_server_control_protocol/CreateOrUpdateAdminAccountCommand.h"
#include "pelgar_server_control_protocol/ServerInitialInfoRequest.h"
#include "pelgar_server_control_protocol/ServerInitialInfoResponse.h"

#include <QDebug>
#include <QtEndian>

namespace pelgar_server_control_protocol {

namespace {

// Bytes taken by the type; toByteArray, readType and the split in createFromByteArray must all
// agree on it.
constexpr qsizetype kTypeSize = 2;

// Builds M on the stack first and copies it to the heap only when it is usable, so a failed parse
// allocates no message. The type name can be logged even then, because a null message still
// carries its type.
template <typename M> NetworkMessage* readControlMessage(const ArgList& args)
{
    const M message = M::fromArgs(args);
    if (message.isNull()) {
        qCritical().noquote() << "Cannot create" << message.type().name() << "from QByteArray";
        return nullptr;
    }
    return new M(message);
}

} // namespace

NetworkMessage::NetworkMessage(NetworkMessageType type, bool isNull)
    : m_type(type)
    , m_isNull(isNull)
{
}

NetworkMessage::~NetworkMessage() = default;

QByteArray NetworkMessage::toByteArray() const
{
    // Left uninitialized because the next line fills both bytes.
    QByteArray bytes(kTypeSize, Qt::Uninitialized);
    qToLittleEndian<qint16>(m_type.value(), bytes.data());
    return bytes + toArgs().toByteArray();
}

NetworkMessageType NetworkMessage::readType(const QByteArray& serializedNetworkMessage)
{
    if (serializedNetworkMessage.size() < kTypeSize) {
        qCritical() << "serializedNetworkMessage.length() too small: " << serializedNetworkMessage.size()
                    << ". Must be at least" << kTypeSize << ".";
        return NetworkMessageType::Unknown;
    }
    // For example, the bytes 0A 00 give 10, a PingRequest, on a machine of either byte order.
    return NetworkMessageType::fromInt(qFromLittleEndian<qint16>(serializedNetworkMessage.constData()));
}

NetworkMessage* NetworkMessage::createFromByteArray(const QByteArray& serializedNetworkMessage)
{
    const NetworkMessageType type = readType(serializedNetworkMessage);
    if (type == NetworkMessageType::Unknown) {
        qCritical() << "Unexpected NetworkMessage::NetworkMessageType:" << int(type.value());
        return nullptr;
    }
    // The items are bounded by the payload, which the frame reader bounds in turn.
    ArgList args;
    if (!ArgList::fromByteArray(serializedNetworkMessage.mid(kTypeSize), &args)) {
        qCritical() << "Cannot create args";
        return nullptr;
    }
    // A new message type needs a case here; without one its bytes parse but end in the null return
    // at the bottom, with no log line.
    switch (type.value()) {
    case NetworkMessageType::ServerErrorEvent:
        return readControlMessage<ServerErrorEvent>(args);
    case NetworkMessageType::PingRequest:
        return readControlMessage<PingRequest>(args);
    case NetworkMessageType::PingResponse:
        return readControlMessage<PingResponse>(args);
    case NetworkMessageType::ServerInitialInfoRequest:
        return readControlMessage<ServerInitialInfoRequest>(args);
    case NetworkMessageType::ServerInitialInfoResponse:
        return readControlMessage<ServerInitialInfoResponse>(args);
    case NetworkMessageType::CreateOrUpdateAdminAccountCommand:
        return readControlMessage<CreateOrUpdateAdminAccountCommand>(args);
    // Already turned away above; listed so that the switch names every enumerator.
    case NetworkMessageType::Unknown:
        break;
    }
    return nullptr;
}

void NetworkMessage::logWrongArgs(const ArgList& args)
{
    qCritical().noquote() << "Wrong args:" << args.toLogString();
}

Request::Request(NetworkMessageType type, bool isNull, qint32 requestId)
    : NetworkMessage(type, isNull)
    , m_requestId(requestId)
{
}

// Ids are unique only until the count wraps: after 2147483647 comes -2147483648, and much later
// -1, 0 and 1 again. Callers should therefore compare ids for equality and not by order.
qint32 Request::generateRequestId()
{
    // Unsigned, so that the count wraps instead of overflowing.
    static quint32 nextRequestId = 1;
    return qint32(nextRequestId++);
}

Response::Response(NetworkMessageType type, bool isNull, qint32 requestId)
    : NetworkMessage(type, isNull)
    , m_requestId(requestId)
{
}

} // namespace pelgar_server_control_protocol
