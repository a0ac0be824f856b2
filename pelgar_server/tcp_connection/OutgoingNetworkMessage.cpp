#include "OutgoingNetworkMessage.h"

#include "DataFrame.h"
#include "NetworkMessage.h"

#include <QDebug>

using client_server_protocol::NetworkMessage;

OutgoingNetworkMessage::OutgoingNetworkMessage(SharedNetworkMessage message)
    : m_message(std::move(message))
{
}

SharedOutgoingNetworkMessage OutgoingNetworkMessage::copyOf(const NetworkMessage& message)
{
    NetworkMessage* copy = message.clone();
    if (copy == nullptr) {
        qCritical().noquote() << "Cannot send " + message.type().name() + ": it cannot be copied.";
        return nullptr;
    }
    return std::make_shared<const OutgoingNetworkMessage>(SharedNetworkMessage(copy));
}

const QByteArray& OutgoingNetworkMessage::frame(bool allowCompression) const
{
    const bool isCompressed = allowCompression && m_message->type().isCompressible();
    WireForm& form = isCompressed ? m_compressed : m_plain;
    std::call_once(form.once, [&] { form.frame = DataFrame(m_message->toByteArray(isCompressed)).toByteArray(); });
    return form.frame;
}
