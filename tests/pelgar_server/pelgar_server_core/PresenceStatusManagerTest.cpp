// The presence others see, decided from the chosen status, the sessions and the intercom, and
// announced to administrators and roommates over real loopback connections.
#include "ClientInbox.h"
#include "ServerTestFixture.h"

#include "LogCapture.h"
#include "PresenceStatusChangedEvent.h"
#include "PresenceStatusManager.h"
#include "TestPrinters.h"

#include <optional>
#include <ostream>

namespace presence_status_manager_test {

using namespace server_test;
using client_server_protocol::PresenceStatusChangedEvent;

constexpr qint64 kAdmin = 1;
constexpr qint64 kSubject = 2;
constexpr qint64 kRoommate = 3;
constexpr qint64 kStranger = 4;
constexpr qint64 kRoom = 10;

class PresenceTest : public InboxTest {
protected:
    void SetUp() override
    {
        InboxTest::SetUp();
        addUser(kAdmin, true);
        addUser(kSubject);
        addUser(kRoommate);
        addUser(kStranger);
        addRoom(kRoom, { kSubject, kRoommate });
        endTurn();
        startServer();
        m_admin = &logIn(kAdmin);
        takeReceived<PresenceStatusChangedEvent>(*m_admin);
    }

    PresenceStatusManager* manager() { return m_server->presenceStatusManager(); }

    // The statuses of one user announced to the client since the previous take; an event tells a
    // user at most once.
    static QStringList announcedFor(Client& client, qint64 userId)
    {
        QStringList names;
        for (const PresenceStatusChangedEvent& event : takeReceived<PresenceStatusChangedEvent>(client)) {
            const auto found = event.presenceStatuses().constFind(userId);
            if (found != event.presenceStatuses().constEnd()) {
                names.append(found.value().name());
            }
        }
        return names;
    }

    Client* m_admin = nullptr;
};

// One session of the subject as the table sets it up.
struct SessionState {
    bool isIdle;
    bool hasConnection;
    FlatSet<qint64> receiveAudio = {};
    FlatSet<qint64> streamAudio = {};
    FlatSet<qint64> receiveCamera = {};
};

struct PresenceCase {
    const char* name;
    std::optional<PresenceStatus::Value> chosen;
    QList<SessionState> sessions;
    PresenceStatus::Value expected;
};

void PrintTo(const PresenceCase& test, std::ostream* os)
{
    *os << test.name;
}

const PresenceCase kPresenceCases[] = {
    { "NoSessionIsOfflineWhateverWasChosen", PresenceStatus::BusyWorking, {}, PresenceStatus::Offline },
    { "ChosenBusyWorkingStaysWhileIdle", PresenceStatus::BusyWorking, { { true, true } }, PresenceStatus::BusyWorking },
    { "NothingChosenOneIdleOneConnected", std::nullopt, { { true, true }, { false, true } },
        PresenceStatus::Available },
    { "ChosenAvailableEverySessionIdle", PresenceStatus::Available, { { true, true }, { true, true } },
        PresenceStatus::Away },
    { "NotIdleButWithoutConnection", std::nullopt, { { false, false } }, PresenceStatus::Away },
    { "ReceivingIntercomAudio", std::nullopt, { { false, true, { kRoom } } }, PresenceStatus::BusyMeeting },
    { "StreamingIntercomAudioFromAnotherSession", std::nullopt, { { false, true }, { true, false, {}, { kRoom } } },
        PresenceStatus::BusyMeeting },
    { "CameraAloneIsNoMeeting", std::nullopt, { { false, true, {}, {}, { kRoom } } }, PresenceStatus::Available },
    { "IdleInAnIntercomIsAway", PresenceStatus::Available, { { true, true, { kRoom }, { kRoom } } },
        PresenceStatus::Away },
    { "ChosenSleepingInAnIntercom", PresenceStatus::Sleeping, { { false, true, { kRoom } } },
        PresenceStatus::Sleeping },
    { "ChosenOfflineWhileLoggedIn", PresenceStatus::Offline, { { false, true } }, PresenceStatus::Offline },
    { "ChosenUndefinedWhileLoggedIn", PresenceStatus::Undefined, { { false, true } }, PresenceStatus::Undefined },
};

class PresenceRulesTest : public PresenceTest, public testing::WithParamInterface<PresenceCase> { };

TEST_P(PresenceRulesTest, FinalStatusFollowsTheRules)
{
    const PresenceCase& test = GetParam();
    if (test.chosen) {
        manager()->setChosenPresenceStatus(kSubject, *test.chosen);
    }
    // Sockets first: the whole state is then set up within one turn of the event loop.
    QList<Client*> clients;
    for (const SessionState& state : test.sessions) {
        clients.append(state.hasConnection ? &connectClient() : nullptr);
    }
    for (qsizetype i = 0; i < test.sessions.size(); ++i) {
        const SessionState& state = test.sessions.at(i);
        UserSession* session = createSession(kSubject);
        if (clients.at(i) != nullptr) {
            clients.at(i)->connection->setUserSessionId(session->userSessionId());
        }
        session->setIdle(state.isIdle);
        session->setUserIntercomSummary(
            UserIntercomSummary(kSubject, state.receiveAudio, state.streamAudio, state.receiveCamera, {}));
    }
    const PresenceStatus expected(test.expected);
    // Every trigger refreshes on its own; the first refresh already sees the final state and
    // announces it (unless it equals the Offline assumed for a user never announced).
    const QStringList announced = announcedFor(*m_admin, kSubject);
    EXPECT_EQ(announced, expected == PresenceStatus::Offline ? QStringList() : QStringList { expected.name() });
    EXPECT_EQ(manager()->presenceStatus(kSubject).name(), expected.name());
}

INSTANTIATE_TEST_SUITE_P(Table, PresenceRulesTest, testing::ValuesIn(kPresenceCases),
    [](const testing::TestParamInfo<PresenceCase>& param) { return std::string(param.param.name); });

TEST_F(PresenceTest, ChangesReachEveryAdministratorAndTheRoommatesOnly)
{
    Client& roommate = logIn(kRoommate);
    Client& stranger = logIn(kStranger);
    Client& unshaken = connectClient(false);
    unshaken.connection->setUserSessionId(createSession(kRoommate)->userSessionId());
    takeReceived<PresenceStatusChangedEvent>(*m_admin);
    takeReceived<PresenceStatusChangedEvent>(roommate);

    logIn(kSubject);
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "Available" });
    EXPECT_EQ(announcedFor(roommate, kSubject), QStringList { "Available" });
    EXPECT_EQ(announcedFor(stranger, kSubject), QStringList());
    // The second session of the roommate is its last bound, and its client never shook hands.
    EXPECT_EQ(announcedFor(unshaken, kSubject), QStringList());
}

// Changes of one turn (a mass disconnect's) are refreshed together: each recipient gets one event
// carrying every change of the turn it may see, however the audiences overlap (the administrator
// hears of itself and both users, the roommate of its roommate alone), and a user changed twice is
// told the final status once.
TEST_F(PresenceTest, ChangesOfOneTurnReachEachRecipientInOneEventOfAllItMaySee)
{
    Client& roommate = logIn(kRoommate);
    UserSession* subject = sessionOf(logIn(kSubject));
    UserSession* stranger = sessionOf(logIn(kStranger));
    UserSession* subjectAgain = sessionOf(logIn(kSubject));
    takeReceived<PresenceStatusChangedEvent>(*m_admin);
    takeReceived<PresenceStatusChangedEvent>(roommate);

    delete subject;
    delete stranger;
    delete subjectAgain;
    manager()->setChosenPresenceStatus(kAdmin, PresenceStatus::BusyWorking);
    const QList<PresenceStatusChangedEvent> toAdmin = takeReceived<PresenceStatusChangedEvent>(*m_admin);
    ASSERT_EQ(toAdmin.size(), 1);
    EXPECT_EQ(toAdmin.first().presenceStatuses(),
        (QMap<qint64, PresenceStatus> { { kAdmin, PresenceStatus::BusyWorking }, { kSubject, PresenceStatus::Offline },
            { kStranger, PresenceStatus::Offline } }));
    const QList<PresenceStatusChangedEvent> toRoommate = takeReceived<PresenceStatusChangedEvent>(roommate);
    ASSERT_EQ(toRoommate.size(), 1);
    EXPECT_EQ(toRoommate.first().presenceStatuses(),
        (QMap<qint64, PresenceStatus> { { kSubject, PresenceStatus::Offline } }));
}

TEST_F(PresenceTest, AChosenStatusOutlivesTheSessionsAndAppliesAtTheNextLogin)
{
    manager()->setChosenPresenceStatus(kSubject, PresenceStatus::BusyWorking);
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList());

    UserSession* session = sessionOf(logIn(kSubject));
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "BusyWorking" });
    delete session;
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "Offline" });
    logIn(kSubject);
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "BusyWorking" });
}

TEST_F(PresenceTest, AQueryCachesSilentlyAndALaterEqualRefreshSendsNothing)
{
    UserSession* session = createSession(kSubject);
    // Asked before the deferred refresh: not idle, but no connection yet.
    EXPECT_EQ(manager()->presenceStatus(kSubject).name(), "Away");
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList());
    connectClientOf(session);
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "Available" });
}

TEST_F(PresenceTest, TheSameChoiceTwiceIsAnnouncedOnce)
{
    logIn(kSubject);
    takeReceived<PresenceStatusChangedEvent>(*m_admin);
    manager()->setChosenPresenceStatus(kSubject, PresenceStatus::BusyWorking);
    manager()->setChosenPresenceStatus(kSubject, PresenceStatus::BusyWorking);
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "BusyWorking" });
    manager()->setChosenPresenceStatus(kSubject, PresenceStatus::BusyWorking);
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList());
}

TEST_F(PresenceTest, OfflineAndUndefinedChosenWhileLoggedInAreAnnouncedAsChosen)
{
    logIn(kSubject);
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "Available" });
    manager()->setChosenPresenceStatus(kSubject, PresenceStatus::Offline);
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "Offline" });
    manager()->setChosenPresenceStatus(kSubject, PresenceStatus::Undefined);
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "Undefined" });
    EXPECT_EQ(manager()->presenceStatus(kSubject).name(), "Undefined");
}

TEST_F(PresenceTest, IdlenessIntercomAndADepartingConnectionEachRefresh)
{
    sessionOf(logIn(kSubject))->setIdle(true);
    Client& phoneClient = logIn(kSubject, ClientType::Android, QStringLiteral("device"));
    UserSession* phone = sessionOf(phoneClient);
    // The idle desktop alone was Away until the phone logged in.
    EXPECT_EQ(announcedFor(*m_admin, kSubject), (QStringList { "Away", "Available" }));

    phone->setIdle(true);
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "Away" });
    phone->setIdle(false);
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "Available" });
    phone->setUserIntercomSummary(UserIntercomSummary(kSubject, { kRoom }, {}, {}, {}));
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "BusyMeeting" });
    // The phone's session lives on without a connection, and its intercom ends with it.
    delete phoneClient.connection;
    EXPECT_EQ(announcedFor(*m_admin, kSubject), QStringList { "Away" });
    EXPECT_TRUE(phone->userIntercomSummary().roomIdsToReceiveAudioFrom().isEmpty());
}

TEST_F(PresenceTest, AConnectionBoundToAnUnknownSessionIsLoggedAndIgnored)
{
    Client& client = connectClient();
    const QByteArray unknownId = generateUserSessionId();
    LogCapture log;
    client.connection->setUserSessionId(unknownId);
    EXPECT_TRUE(log.texts(QtCriticalMsg)
                    .contains(QStringLiteral("UserSession not found by userSessionId ")
                        + QString::fromLatin1(unknownId.toHex())));
}

} // namespace presence_status_manager_test
