// The events that tell a user's clients about the user's sessions, read by loopback clients.
#include "ServerTestFixture.h"

#include "NetworkMessageType.h"
#include "TestPrinters.h"
#include "UserSessionCreatedEvent.h"
#include "UserSessionDeletedEvent.h"
#include "UserSessionInfoUpdatedEvent.h"

#include <QHostAddress>

namespace user_session_info_watcher_test {

using namespace server_test;
using client_server_protocol::NetworkMessageType;
using client_server_protocol::UserSessionCreatedEvent;
using client_server_protocol::UserSessionDeletedEvent;
using client_server_protocol::UserSessionInfoUpdatedEvent;

// One session event as a client read it: its type and the session hash it names.
struct SessionEvent {
    NetworkMessageType::Value type;
    QByteArray userSessionIdHash;
    // Default-constructed for a deleted event, which carries the hash alone.
    UserSessionInfo info;
};

// Reads the client's payloads afresh on each call and keeps their order of arrival, so tests can
// check sequence as well as presence. Payloads that do not decode and messages of other types are
// skipped; clearing `payloads` is what makes the list start over.
std::vector<SessionEvent> sessionEventsReceived(const tcp_test::TestClient& client)
{
    std::vector<SessionEvent> events;
    for (const QByteArray& payload : client.payloads) {
        const auto message = tcp_test::TestClient::decode(payload);
        if (message == nullptr) {
            continue;
        }
        switch (message->type().value()) {
        case NetworkMessageType::UserSessionCreatedEvent: {
            const UserSessionInfo& info = static_cast<const UserSessionCreatedEvent&>(*message).userSessionInfo();
            // The info is copied into the list because the decoded message is destroyed at the end
            // of this iteration.
            events.push_back({ NetworkMessageType::UserSessionCreatedEvent, info.userSessionIdHash(), info });
            break;
        }
        case NetworkMessageType::UserSessionInfoUpdatedEvent: {
            const UserSessionInfo& info = static_cast<const UserSessionInfoUpdatedEvent&>(*message).userSessionInfo();
            events.push_back({ NetworkMessageType::UserSessionInfoUpdatedEvent, info.userSessionIdHash(), info });
            break;
        }
        case NetworkMessageType::UserSessionDeletedEvent:
            events.push_back({ NetworkMessageType::UserSessionDeletedEvent,
                static_cast<const UserSessionDeletedEvent&>(*message).userSessionIdHash(), UserSessionInfo() });
            break;
        default:
            break;
        }
    }
    return events;
}

class UserSessionInfoWatcherTest : public TwoUsersServerTest {
protected:
    // Matches type and hash together, since a client is also told about its own session and could
    // otherwise satisfy a wait meant for another.
    static bool hasEvent(const tcp_test::TestClient& client, NetworkMessageType::Value type, const QByteArray& hash)
    {
        for (const SessionEvent& event : sessionEventsReceived(client)) {
            if (event.type == type && event.userSessionIdHash == hash) {
                return true;
            }
        }
        return false;
    }

    // Waits for the news of the client's own binding, then forgets what it was sent so far.
    void awaitOwnBinding(Client& client)
    {
        // The session is looked up through the server's side of the connection, so the connection
        // must already be bound to it.
        const UserSession* session
            = m_server->userSessionPool()->findByUserSessionId(client.connection->userSessionId());
        ASSERT_NE(session, nullptr);
        const QByteArray hash = session->userSessionIdHash();
        ASSERT_TRUE(
            runUntil([&] { return hasEvent(*client.client, NetworkMessageType::UserSessionInfoUpdatedEvent, hash); }));
        // Later checks count events exactly, so the client's own binding must not be among them.
        client.client->payloads.clear();
    }
};

TEST_F(UserSessionInfoWatcherTest, ALoginOnASecondDeviceIsAnnouncedAsCreatedThenUpdatedToTheUsersConnections)
{
    Client& desktopClient = connectClientOf(createSession(1, ClientType::Windows));
    Client& otherUsersClient = connectClientOf(createSession(2));
    // Both clients are settled before the phone logs in; otherwise a late event about their own
    // sessions would spoil the exact counts below.
    awaitOwnBinding(desktopClient);
    awaitOwnBinding(otherUsersClient);

    UserSession* phone = createSession(1, ClientType::Android, QStringLiteral("device"));
    const QByteArray phoneHash = phone->userSessionIdHash();
    // Waiting for the created event before connecting the phone keeps the two stages apart: the
    // session is announced while it has no connection, and binding one causes the update.
    ASSERT_TRUE(runUntil(
        [&] { return hasEvent(*desktopClient.client, NetworkMessageType::UserSessionCreatedEvent, phoneHash); }));
    Client& phoneClient = connectClientOf(phone);
    ASSERT_TRUE(runUntil([&] {
        return hasEvent(*desktopClient.client, NetworkMessageType::UserSessionInfoUpdatedEvent, phoneHash)
            && hasEvent(*phoneClient.client, NetworkMessageType::UserSessionInfoUpdatedEvent, phoneHash);
    }));

    const std::vector<SessionEvent> events = sessionEventsReceived(*desktopClient.client);
    // Exactly two events: the phone's connecting updates the session and does not announce it as
    // created again.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, NetworkMessageType::UserSessionCreatedEvent);
    EXPECT_EQ(events[0].info.clientType(), ClientType::Android);
    EXPECT_EQ(events[0].info.userSessionCreatedUtcInMillis(), phone->createdUtcMillis());
    // No connection yet, so the address is 0; the update below carries the loopback address.
    EXPECT_EQ(events[0].info.clientIpV4Address(), 0u);
    EXPECT_EQ(events[1].type, NetworkMessageType::UserSessionInfoUpdatedEvent);
    EXPECT_EQ(events[1].info.clientIpV4Address(), QHostAddress(QStringLiteral("127.0.0.1")).toIPv4Address());
    // An absence cannot be waited for, so the loop runs a little longer to let a stray event reach
    // the other user's client.
    runFor(50);
    EXPECT_TRUE(sessionEventsReceived(*otherUsersClient.client).empty());
}

TEST_F(UserSessionInfoWatcherTest, ClosingTheOnlyConnectionOfADesktopSessionAnnouncesItsEndToTheUsersOthers)
{
    Client& stayingClient = connectClientOf(createSession(1, ClientType::MacOS));
    UserSession* leaving = createSession(1, ClientType::Windows);
    // Taken now because the session is destroyed once its connection closes, and `leaving` must
    // not be used after that.
    const QByteArray leavingHash = leaving->userSessionIdHash();
    Client& leavingClient = connectClientOf(leaving);
    runFor(50);

    leavingClient.client->socket().disconnectFromHost();
    ASSERT_TRUE(runUntil(
        [&] { return hasEvent(*stayingClient.client, NetworkMessageType::UserSessionDeletedEvent, leavingHash); }));
    // The deletion is real and not merely announced: the pool no longer finds the session.
    EXPECT_EQ(m_server->userSessionPool()->findByUserSessionIdHash(leavingHash), nullptr);
    const std::vector<SessionEvent> events = sessionEventsReceived(*stayingClient.client);
    // Payloads were not cleared in this test, so events from the logins may come first; only the
    // last one is checked.
    EXPECT_EQ(events.back().type, NetworkMessageType::UserSessionDeletedEvent);
    EXPECT_EQ(events.back().userSessionIdHash.size(), 16);
}

// The session is created and deleted without returning to the event loop in between, so its
// created announcement has not gone out when it disappears. Clients then get the deletion alone.
TEST_F(UserSessionInfoWatcherTest, ASessionGoneBeforeItsTurnIsAnnouncedOnlyAsDeleted)
{
    Client& client = connectClientOf(createSession(1));
    awaitOwnBinding(client);
    UserSession* shortLived = createSession(1);
    // Copied before the delete, since the wait below needs the hash of a session that no longer
    // exists.
    const QByteArray hash = shortLived->userSessionIdHash();
    delete shortLived;
    ASSERT_TRUE(runUntil([&] { return hasEvent(*client.client, NetworkMessageType::UserSessionDeletedEvent, hash); }));
    // Gives a late created event time to arrive, so that the count of one means something.
    runFor(50);
    const std::vector<SessionEvent> events = sessionEventsReceived(*client.client);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, NetworkMessageType::UserSessionDeletedEvent);
}

} // namespace user_session_info_watcher_test
