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
        QObject::connect(
            m_server.get(), &PelgarServer::networkMessage, m_processor, &NetworkMessageProcessor::onNetworkMessage);
    }

    // Sends the message and waits for the next count messages the client receives.
    static QList<QSharedPointer<client_server_protocol::NetworkMessage>> exchange(
        Client& client, const client_server_protocol::NetworkMessage& message, int count = 1)
    {
        const int before = int(client.client->payloads.size());
        client.client->sendMessage(message);
        return received(client, before, count);
    }

    static QList<QSharedPointer<client_server_protocol::NetworkMessage>> received(Client& client, int from, int count)
    {
        QList<QSharedPointer<client_server_protocol::NetworkMessage>> messages;
        if (!client.client->waitForPayloads(from + count)) {
            ADD_FAILURE() << "no answer";
            return messages;
        }
        for (int i = from; i < client.client->payloads.size(); ++i) {
            messages.append(QSharedPointer<client_server_protocol::NetworkMessage>(
                tcp_test::TestClient::decode(client.client->payloads.at(i)).release()));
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
