/*
 * Turns a message, or a run of messages, into the framed bytes that connections write, and keeps
 * them per wire form. frame picks the form and has it filled once, by frameOf for a single message
 * or by joining the frames of a run's messages. frameOf puts a refusal or a resynchronisation
 * event in place of a payload too long for a frame. refusalInstead builds its refusal by the same
 * rule, for callers that must withhold an answer.
 */
#include "OutgoingNetworkMessage.h"

#include "DataFrame.h"
#include "DataSyncRequiredEvent.h"
#include "MessagePayload.h"
#include "NetworkMessage.h"
#include "PreparedPayload.h"
#include "Response.h"
#include "ServerErrorEvent.h"

#include <QDebug>

#include <algorithm>

using client_server_protocol::DataSyncRequiredEvent;
using client_server_protocol::NetworkMessage;
using client_server_protocol::Response;
using client_server_protocol::ResponseError;
using client_server_protocol::ResponseErrorCode;
using client_server_protocol::ServerErrorEvent;

namespace {

bool isLiveMediaType(client_server_protocol::NetworkMessageType type)
{
    using client_server_protocol::NetworkMessageType;
    return type == NetworkMessageType::ScreenVideoFrameEvent || type == NetworkMessageType::VideoFrameEvent
        || type == NetworkMessageType::SvcVideoFrameEvent || type == NetworkMessageType::CameraSnapshotBroadcast;
}

// The answer's request refused with the text: the same response as a ServerError, or a
// ServerErrorEvent where it has no error form; null for a message that answers nothing.
QSharedPointer<NetworkMessage> refusalOfAnswer(const NetworkMessage& message, const QString& text)
{
    if (!message.isResponse()) {
        return nullptr;
    }
    // The cast relies on the isResponse test above. Where no error form exists, the event below
    // carries only the text, without the request's id.
    QSharedPointer<NetworkMessage> refusal = NetworkMessage::createErrorResponse(message.type(),
        static_cast<const Response&>(message).requestId(), ResponseError(ResponseErrorCode::ServerError, text));
    if (refusal.isNull()) {
        refusal.reset(new ServerErrorEvent(text));
    }
    return refusal;
}

} // namespace

// The message must not be null. Its type is read from m_message, which is declared and so
// initialized before m_isLiveMedia; the parameter has been moved from by then.
OutgoingNetworkMessage::OutgoingNetworkMessage(SharedNetworkMessage message, bool isUnhurried)
    : m_message(std::move(message))
    , m_isUnhurried(isUnhurried)
    , m_isLiveMedia(isLiveMediaType(m_message->type()))
{
}

// m_message stays null, which is how the other methods recognise a run. Both flags are false
// whatever its messages' own flags say.
OutgoingNetworkMessage::OutgoingNetworkMessage(QList<SharedOutgoingNetworkMessage> run)
    : m_run(std::move(run))
    , m_isUnhurried(false)
    , m_isLiveMedia(false)
{
}

SharedOutgoingNetworkMessage OutgoingNetworkMessage::runOf(QList<SharedOutgoingNetworkMessage> messages)
{
    // A lone message is returned itself and so keeps its unhurried and live-media flags, which a
    // run would lose.
    if (messages.size() == 1) {
        return messages.first();
    }
    return std::make_shared<const OutgoingNetworkMessage>(std::move(messages));
}

SharedOutgoingNetworkMessage OutgoingNetworkMessage::copyOf(const NetworkMessage& message, bool isUnhurried)
{
    NetworkMessage* copy = message.clone();
    if (copy == nullptr) {
        qCritical().noquote() << "Cannot send " + message.type().name() + ": it cannot be copied.";
        return nullptr;
    }
    return std::make_shared<const OutgoingNetworkMessage>(SharedNetworkMessage(copy), isUnhurried);
}

SharedOutgoingNetworkMessage OutgoingNetworkMessage::refusalInstead(const QString& text) const
{
    if (m_message == nullptr) {
        return nullptr;
    }
    // A QSharedPointer cannot hand its object over to a std::shared_ptr, so the refusal is cloned.
    const QSharedPointer<NetworkMessage> refusal = refusalOfAnswer(*m_message, text);
    return refusal.isNull() ? nullptr : copyOf(*refusal);
}

const QByteArray& OutgoingNetworkMessage::frame(bool allowCompression) const
{
    if (m_message == nullptr) {
        WireForm& form = allowCompression ? m_compressed : m_plain;
        // The first pass makes and caches each message's frame, the second only appends them:
        // frames of 100 and 50 bytes reserve 150. A run holds only messages built before it, so
        // the nested calls never come back to this flag.
        std::call_once(form.once, [&] {
            qsizetype size = 0;
            for (const SharedOutgoingNetworkMessage& message : m_run) {
                size += message->frame(allowCompression).size();
            }
            form.frame.reserve(size);
            for (const SharedOutgoingNetworkMessage& message : m_run) {
                form.frame.append(message->frame(allowCompression));
            }
        });
        return form.frame;
    }
    // A type that is not compressible uses the plain form for both kinds of client, so it is
    // framed once.
    const bool isCompressed = allowCompression && m_message->type().isCompressible();
    WireForm& form = isCompressed ? m_compressed : m_plain;
    std::call_once(form.once, [&] { form.frame = frameOf(isCompressed); });
    return form.frame;
}

QByteArray OutgoingNetworkMessage::frameOf(bool isCompressed) const
{
    const auto* prepared = dynamic_cast<const client_server_protocol::PreparedPayload*>(m_message.get());
    QByteArray payload = prepared != nullptr ? prepared->preparedPayload(isCompressed) : QByteArray();
    // An empty prepared payload counts as none, and the message is serialized here.
    if (payload.isEmpty()) {
        payload = m_message->toByteArray(isCompressed);
    }
    if (isCompressed && payload.size() > kMaxFrameDataLength) {
        // A large body goes at zlib's fastest level; at its default it may still fit a frame.
        payload = client_server_protocol_impl::recompressedAtDefaultLevel(payload);
    }
    // Only the bytes on the wire count: a reader bounds the frame, not what a compressed body
    // inflates to, so a compressing client takes a body far larger than a frame.
    if (payload.size() <= kMaxFrameDataLength) {
        // The bound is inclusive: a payload of exactly 8388608 bytes still goes.
        return DataFrame(payload).toByteArray();
    }
    // The size a client without compression would meet, as the plain form logs it.
    const qint64 inflatedSize = client_server_protocol_impl::readPayloadHead(payload).inflatedSize;
    const qint64 size = std::max<qint64>(payload.size(), inflatedSize);
    // Releases the oversized bytes before the replacement is built; the sizes had to be read from
    // them first.
    payload = QByteArray();
    const QString name = m_message->type().name();
    const QString text = QStringLiteral("The answer %1 of %2 bytes is larger than the %3 bytes a frame carries and was "
                                        "not sent.")
                             .arg(name)
                             .arg(size)
                             .arg(kMaxFrameDataLength);
    QSharedPointer<NetworkMessage> replacement = refusalOfAnswer(*m_message, text);
    if (replacement.isNull()) {
        replacement.reset(new DataSyncRequiredEvent(false));
    }
    // The two forms have separate once flags and may be made on two threads at the same time;
    // exchange lets only the first of them log.
    if (!m_hasLoggedOversize.exchange(true)) {
        qWarning().noquote() << QStringLiteral("%1 of %2 bytes is larger than the %3 bytes a frame carries; %4 is sent "
                                               "instead.")
                                    .arg(name)
                                    .arg(size)
                                    .arg(kMaxFrameDataLength)
                                    .arg(replacement->type().name());
    }
    // This becomes the form's cached frame, so each later recipient of the form gets the
    // replacement too. The other form is judged on its own: a message too long when plain may
    // still go compressed.
    return DataFrame(replacement->toByteArray(isCompressed)).toByteArray();
}
