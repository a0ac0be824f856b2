#pragma once

#include "EventLoopWait.h"
#include "ServerTestFixture.h"

#include <QCoreApplication>
#include <QList>

#include <memory>
#include <vector>

namespace server_test {

// Lets the deferred work of the main thread run (zero-delay single shots, queued calls,
// deferred deletions), so that whatever it sends is on its way.
inline void settleMainThread()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runFor(20);
}

// A server test whose clients can be asked what they received.
class InboxTest : public ServerTest {
protected:
    // A login as the server makes it: the connection exists first, and the new session is
    // bound to it in the same turn of the event loop.
    Client& logIn(
        qint64 userId, const ClientType& clientType = ClientType::Windows, const QString& clientDeviceToken = QString())
    {
        Client& client = connectClient();
        client.connection->setUserSessionId(createSession(userId, clientType, clientDeviceToken)->userSessionId());
        return client;
    }

    UserSession* sessionOf(const Client& client) const
    {
        return m_server->userSessionPool()->findByUserSessionId(client.connection->userSessionId());
    }

    using Received = std::vector<std::unique_ptr<client_server_protocol::NetworkMessage>>;

    // Every message that reached the client since the previous take, in arrival order; payloads
    // that do not read are dropped. A marker sent last on the same connection proves that
    // nothing sent before it is still under way, so an empty answer means nothing was sent.
    static Received takeAllReceived(Client& client)
    {
        static qint32 nextMarkerId = 900000;
        settleMainThread();
        const qint32 markerId = nextMarkerId++;
        EXPECT_FALSE(client.connection.isNull());
        if (client.connection.isNull()) {
            return {};
        }
        client.connection->sendToClient(tcp_test::ping(markerId));
        const auto isMarker = [markerId](const QByteArray& payload) {
            const auto message = tcp_test::TestClient::decode(payload);
            return message != nullptr && message->type() == client_server_protocol::PingRequest::kType
                && static_cast<const client_server_protocol::PingRequest&>(*message).requestId() == markerId;
        };
        qsizetype markerIndex = -1;
        EXPECT_TRUE(runUntil([&] {
            const QList<QByteArray>& payloads = client.client->payloads;
            for (qsizetype i = 0; i < payloads.size() && markerIndex < 0; ++i) {
                markerIndex = isMarker(payloads.at(i)) ? i : -1;
            }
            return markerIndex >= 0;
        }));
        Received messages;
        for (qsizetype i = 0; i < markerIndex; ++i) {
            if (auto message = tcp_test::TestClient::decode(client.client->payloads.at(i))) {
                messages.push_back(std::move(message));
            }
        }
        client.client->payloads.remove(0, markerIndex + 1);
        return messages;
    }

    // The messages of one type among those received.
    template <typename Message> static QList<Message> ofType(const Received& received)
    {
        QList<Message> messages;
        for (const auto& message : received) {
            if (message->type() == Message::kType) {
                messages.append(static_cast<const Message&>(*message));
            }
        }
        return messages;
    }

    // The messages of one type among takeAllReceived; the others are dropped.
    template <typename Message> static QList<Message> takeReceived(Client& client)
    {
        return ofType<Message>(takeAllReceived(client));
    }
};

} // namespace server_test
