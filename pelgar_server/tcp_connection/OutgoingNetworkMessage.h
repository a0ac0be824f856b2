#pragma once

#include "SharedNetworkMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <utility>

// A message sent to many connections at once: one immutable object shared by every recipient,
// whose frame is made at most once per wire form (compressed or not, as each client's handshake
// allows), by the first worker that needs it; the other workers reuse those bytes.
//
// Workers on different threads read one object at the same time. That is safe because the
// message is never changed after construction and each frame is written only inside its
// std::call_once, which also publishes it to every thread that later passes the same flag.
class OutgoingNetworkMessage {
public:
    // The most payload bytes a frame carries: what every client reads. A message whose payload
    // (compressed, where the client takes it so; whatever that inflates to) would pass it is
    // never framed: an answer goes as its request's error (ServerError, or a ServerErrorEvent
    // where the answer has no error), an event as a DataSyncRequiredEvent, so that the client
    // fetches what it missed. A reader that met a longer frame would drop its header and
    // resynchronise inside the payload, on whatever frames the payload's text happens to hold.
    static constexpr qint32 kMaxFrameDataLength = 8 * 1024 * 1024;

    // An unhurried message (a presence change) may wait a little on its way to many recipients,
    // to share their writes with what follows it; see TcpSocketWorker::sendWithFlushLater.
    explicit OutgoingNetworkMessage(SharedNetworkMessage message, bool isUnhurried = false);
    // A run; see runOf.
    explicit OutgoingNetworkMessage(QList<SharedOutgoingNetworkMessage> run);

    // A heap copy of the caller's message; null, logged, for a message that cannot be copied.
    static SharedOutgoingNetworkMessage copyOf(
        const client_server_protocol::NetworkMessage& message, bool isUnhurried = false);
    // Several messages that go to the same recipients back to back, each still framed on its own
    // and in the order given: a recipient costs its worker one append of them all instead of one
    // per message. The messages may be shared with other runs; each is framed once.
    static SharedOutgoingNetworkMessage runOf(QList<SharedOutgoingNetworkMessage> messages);
    // Moves a concrete message to the heap without copying it through clone.
    template <typename Message> static SharedOutgoingNetworkMessage make(Message message)
    {
        return std::make_shared<const OutgoingNetworkMessage>(std::make_shared<const Message>(std::move(message)));
    }

    // For an answer that cannot go out as it is: its request refused with the text (the same
    // response as a ServerError, or a ServerErrorEvent); null when this answers no request, as a
    // run never does.
    SharedOutgoingNetworkMessage refusalInstead(const QString& text) const;

    // The framed payload for a client that does or does not accept compressed bodies (a run: its
    // messages' frames one after the other). A type that is never compressed has one form only.
    const QByteArray& frame(bool allowCompression) const;
    bool isUnhurried() const { return m_isUnhurried; }
    // A frame of live media (a screen, camera video, a camera snapshot): the next one replaces
    // it, so a recipient who is behind can do without it (TcpSocketWorker::appendFrame).
    bool isLiveMedia() const { return m_isLiveMedia; }

private:
    QByteArray frameOf(bool isCompressed) const;

    struct WireForm {
        std::once_flag once;
        QByteArray frame;
    };

    // Null for a run.
    const SharedNetworkMessage m_message;
    const QList<SharedOutgoingNetworkMessage> m_run;
    const bool m_isUnhurried;
    const bool m_isLiveMedia;
    mutable WireForm m_plain;
    mutable WireForm m_compressed;
    // Both forms may be too large: the message is logged once.
    mutable std::atomic<bool> m_hasLoggedOversize { false };
};
