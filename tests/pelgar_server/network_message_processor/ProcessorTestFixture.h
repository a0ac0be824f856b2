#pragma once

#include "ServerTestFixture.h"

#include "NetworkMessageProcessor.h"
#include "TestPrinters.h"

#include <QSharedPointer>

namespace processor_test {

// The server with its request processor wired as the application wires it; clients talk to
// it over loopback sockets and read back what it answers.
class ProcessorTest : public server_test::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        startServerWithProcessor();
    }

    void startServerWithProcessor()
    {
        startServer();
        m_processor = new NetworkMessageProcessor(m_server.get(), m_server.get());
    }

    using Messages = QList<QSharedPointer<client_server_protocol::NetworkMessage>>;

    // What a client receives that is about what it sent: every message but the events the
    // server pushes on its own (presence, sessions, data sync) as a client logs in and out.
    static bool isAboutWhatWasSent(const client_server_protocol::NetworkMessage& message)
    {
        using client_server_protocol::NetworkMessageType;
        return !(message.type().kind() == NetworkMessageType::Kind::Event)
            || message.type() == NetworkMessageType::ServerErrorEvent
            || message.type() == NetworkMessageType::UdpCryptKeyChangedEvent;
    }

    // The messages about what was sent among those received from payload index from on.
    static Messages relevantSince(Client& client, int from)
    {
        Messages messages;
        for (int i = from; i < client.client->payloads.size(); ++i) {
            QSharedPointer<client_server_protocol::NetworkMessage> message(
                tcp_test::TestClient::decode(client.client->payloads.at(i)).release());
            if (message == nullptr || isAboutWhatWasSent(*message)) {
                messages.append(message);
            }
        }
        return messages;
    }

    // Sends the message and waits for the next count messages about it.
    static Messages exchange(Client& client, const client_server_protocol::NetworkMessage& message, int count = 1)
    {
        const int before = int(client.client->payloads.size());
        client.client->sendMessage(message);
        Messages messages;
        const bool isComplete = runUntil([&] {
            client.client->waitForPayloads(int(client.client->payloads.size()) + 1, 20);
            messages = relevantSince(client, before);
            return messages.size() >= count;
        });
        if (!isComplete) {
            ADD_FAILURE() << "no answer to " << message.toString().toStdString();
        }
        return messages;
    }

    // The one message the request brings back.
    template <typename M> static M answerTo(Client& client, const client_server_protocol::NetworkMessage& message)
    {
        const auto messages = exchange(client, message);
        if (messages.size() != 1 || messages.first() == nullptr || !(messages.first()->type() == M::kType)) {
            ADD_FAILURE() << "unexpected answer to " << message.toString().toStdString() << ": "
                          << (messages.isEmpty() || messages.first() == nullptr
                                     ? std::string("none")
                                     : messages.first()->toString().toStdString());
            return M();
        }
        return static_cast<const M&>(*messages.first());
    }

    void addUserWithPassword(
        qint64 userId, const QString& password, const UserStatus& status = UserStatus::Active, bool isAdmin = false)
    {
        m_engine->userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId),
            User::passwordHashFromPassword(password), status, isAdmin, UserProperties(), 1000, 1000));
    }

    NetworkMessageProcessor* m_processor = nullptr;
};

} // namespace processor_test
