#pragma once

#include "ClientInbox.h"
#include "HandlerTestFixture.h"

#include "ArgList.h"
#include "DataSyncRequiredEventSender.h"
#include "EngineEvent.h"
#include "EngineEventType.h"
#include "ResponseError.h"
#include "TcpTestSupport.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>

namespace handler_test {

constexpr qint32 kRequestId = 7;
// The people of the handler tests: an administrator and three users, and an id nobody has.
constexpr qint64 kAdmin = 1;
constexpr qint64 kAlice = 2;
constexpr qint64 kBob = 3;
constexpr qint64 kCarol = 4;
constexpr qint64 kMissing = 42;

// The inbox of the server core's tests, reachable from a handler test.
struct Inbox : server_test::InboxTest {
    using InboxTest::ofType;
    using InboxTest::Received;
    using InboxTest::takeAllReceived;
    using InboxTest::takeReceived;
};

// Handlers through the gate, with loopback clients of the users' sessions that show what the
// fan-out sent them.
class HandlerInboxTest : public HandlerTest {
protected:
    // A client of the user's session that has heard nothing yet, with no notice of earlier
    // changes still due.
    Client& clientOf(qint64 userId)
    {
        Client& client = connectClientOf(sessionOf(userId));
        passDataSyncDelay();
        Inbox::takeAllReceived(client);
        return client;
    }

    // The administrator, Alice, Bob and Carol, under the ids below.
    void addPeople()
    {
        addUser(kAdmin, true);
        for (const qint64 userId : { kAlice, kBob, kCarol }) {
            addUser(userId);
        }
    }

    // The kinds of the engine events from here on, in order.
    void recordEngineEvents()
    {
        QObject::connect(m_engine.get(), &Engine::engineEvent,
            [this](const EngineEvent& event) { m_engineEvents.append(event.type().value()); });
    }
    QList<EngineEventType::Value> m_engineEvents;

    // The ids that the tests give users and rooms themselves are never handed out by the
    // engine's counters, which know nothing of them.
    void reserveFixedIds()
    {
        while (m_engine->userEngine()->nextUserId() < kFirstFreeId) { }
        while (m_engine->roomEngine()->nextRoomId() < kFirstFreeId) { }
    }
    static constexpr qint64 kFirstFreeId = 100;

    // Lets the coalesced data-sync notices of the changes so far go out.
    static void passDataSyncDelay()
    {
        tcp_test::FrozenGreenClock::advance(DataSyncRequiredEventSender::kCoalescingDelayMs + 50);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
    }
};

inline qint64 nowUtcMillis()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A request as the wire gives it, for the messages that have no constructor with fields.
template <typename M> M readRequest(const std::function<void(ArgList&)>& writeItems)
{
    return handler_test::readWireRequest<M>(kRequestId, writeItems);
}

// Checks a response's error: none for an empty text, else CommonError with exactly that text.
inline void expectError(const client_server_protocol::ResponseError& error, const QString& text)
{
    if (text.isEmpty()) {
        EXPECT_FALSE(error.isError()) << error.toString().toStdString();
    } else {
        EXPECT_EQ(error.errorCode(), client_server_protocol::ResponseErrorCode::CommonError);
        EXPECT_EQ(error.errorText(), text);
    }
}

} // namespace handler_test
