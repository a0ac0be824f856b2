// Engine changes as clients see them: events on the connections of the users concerned,
// coalesced data-sync notices, push records for new messages and the end of the sessions of an
// account whose credentials or standing changed. Real engine, real loopback connections.
#include "ClientInbox.h"
#include "ServerTestFixture.h"

#include "Attachment.h"
#include "AttachmentCreatedEvent.h"
#include "AttachmentDeletedEngineEvent.h"
#include "AttachmentDeletedEvent.h"
#include "AttachmentEngine.h"
#include "AttachmentProperties.h"
#include "AttachmentUpdatedEngineEvent.h"
#include "AttachmentUpdatedEvent.h"
#include "BasicGlobalPermissionsChangedEvent.h"
#include "DataSyncRequiredEvent.h"
#include "DataSyncRequiredEventSender.h"
#include "DirectoryServerOptions.h"
#include "DirectoryServerOptionsChangedEvent.h"
#include "EngineEventHandler.h"
#include "GlobalPermissions.h"
#include "LogCapture.h"
#include "RecordingPushNotificationSender.h"
#include "ServerSslOptions.h"
#include "ServerSslOptionsChangedEvent.h"
#include "SmtpServerOptions.h"
#include "SmtpServerOptionsChangedEvent.h"
#include "TestPrinters.h"
#include "TextMessage.h"
#include "TextMessageCreatedEvent.h"
#include "TextMessageDeletedEvent.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageUpdatedEvent.h"
#include "TextMessagesUpdatedEngineEvent.h"
#include "UserPictureChangedEvent.h"
#include "UserPictureEngine.h"
#include "UserSelfRegistrationOptions.h"
#include "WebApiAccessTokens.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace engine_event_fan_out_test {

using namespace server_test;
using namespace client_server_protocol;

constexpr qint64 kAdmin = 1;
constexpr qint64 kAlice = 2;
constexpr qint64 kBob = 3;
constexpr qint64 kCarol = 4;
constexpr qint64 kDave = 5;
constexpr qint64 kRoom = 10;

// How often the stand-in below was asked.
int recordsBuilt = 0;

// A stand-in of the request layer's builder: the message's text as the body, and a title that
// the recipient sessions must leave alone.
TextMessagePushNotification recordOf(Engine* /*engine*/, const TextMessage& textMessage)
{
    ++recordsBuilt;
    TextMessagePushNotification record;
    record.title = QStringLiteral("shared");
    record.body = textMessage.text();
    record.roomId = textMessage.roomId();
    record.textMessageId = textMessage.textMessageId();
    return record;
}

// The administrator is in no room; Alice, Bob and Dave share room 10; Carol is in none.
class FanOutTest : public InboxTest {
protected:
    void SetUp() override
    {
        InboxTest::SetUp();
        addUser(kAdmin, true);
        addUser(kAlice);
        addUser(kBob);
        addUser(kCarol);
        addUser(kDave);
        addRoom(kRoom, { kAlice, kBob, kDave });
        endTurn();
        startServer();
    }

    // A session whose only connection has not completed its handshake.
    Client& logInWithoutHandshake(qint64 userId)
    {
        Client& client = connectClient(false);
        client.connection->setUserSessionId(createSession(userId)->userSessionId());
        return client;
    }

    // Lets what the logins caused go by, so that each test sees only its own traffic.
    void drain(const QList<Client*>& clients)
    {
        for (Client* client : clients) {
            takeAllReceived(*client);
        }
    }

    // Moves the green clock past the data-sync delay and lets the notices go out.
    static void passDataSyncDelay()
    {
        tcp_test::FrozenGreenClock::advance(DataSyncRequiredEventSender::kCoalescingDelayMs + 50);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
    }

    static QStringList typeNames(Client& client)
    {
        QStringList names;
        for (const auto& message : takeAllReceived(client)) {
            names.append(message->type().name());
        }
        return names;
    }

    TextMessage createMessage(qint64 authorId)
    {
        TextMessageEngine* engine = m_engine->textMessageEngine();
        const qint64 id = engine->createTextMessageFromFields(authorId, kRoom, 0, TextMessageType::Regular,
            TextMarkupType::TextPlain, QStringLiteral("hello"), TextMessageProperties());
        return engine->textMessageByTextMessageId(id);
    }

    // Three new messages of Alice's, written by one engine call and so announced by one event.
    QList<TextMessage> insertThreeMessages()
    {
        TextMessageEngine* engine = m_engine->textMessageEngine();
        QList<TextMessage> messages;
        for (int i = 0; i < 3; ++i) {
            messages.append(TextMessage(engine->nextTextMessageId(), kAlice, kRoom, 0, TextMessageType::Regular,
                TextMarkupType::TextPlain, QStringLiteral("m%1").arg(i), TextMessageProperties(), 5000 + i, 5000 + i));
        }
        engine->insertOrUpdateTextMessages(messages);
        return messages;
    }
};

QList<qint64> textMessageIdsOf(const QList<TextMessage>& messages)
{
    QList<qint64> ids;
    for (const TextMessage& message : messages) {
        ids.append(message.textMessageId());
    }
    return ids;
}

template <typename Event> QList<qint64> textMessageIdsOf(const QList<Event>& events)
{
    QList<qint64> ids;
    for (const Event& event : events) {
        ids.append(event.textMessage().textMessageId());
    }
    return ids;
}

// One engine event with three messages gives three events in their order on the connection of
// every session of every member, a connection without a handshake included; an update does
// the same, while a deletion is a list send that skips that connection.
TEST_F(FanOutTest, TextMessageEventsReachEveryMembersConnectionsInOrder)
{
    Client& alice1 = logIn(kAlice);
    Client& alice2 = logIn(kAlice);
    Client& bobWithoutHandshake = logInWithoutHandshake(kBob);
    Client& carol = logIn(kCarol);
    drain({ &alice1, &alice2, &bobWithoutHandshake, &carol });
    const QList<Client*> members { &alice1, &alice2, &bobWithoutHandshake };

    const QList<TextMessage> messages = insertThreeMessages();
    const QList<qint64> ids = textMessageIdsOf(messages);
    for (Client* member : members) {
        EXPECT_EQ(textMessageIdsOf(takeReceived<TextMessageCreatedEvent>(*member)), ids);
    }
    EXPECT_TRUE(takeAllReceived(carol).empty());

    const TextMessage& original = messages.at(1);
    TextMessageEngine* engine = m_engine->textMessageEngine();
    engine->updateTextMessage(TextMessage(original.textMessageId(), original.userId(), original.roomId(), 0,
        original.textMessageType(), original.textMarkupType(), QStringLiteral("edited"), original.properties(),
        original.createdUtcMillis(), 6000));
    engine->deleteTextMessage(ids.at(2));
    for (Client* member : members) {
        const Received received = takeAllReceived(*member);
        const QList<TextMessageUpdatedEvent> updates = ofType<TextMessageUpdatedEvent>(received);
        ASSERT_EQ(updates.size(), 1);
        EXPECT_EQ(updates.first().textMessage().text(), QStringLiteral("edited"));
        const QList<TextMessageDeletedEvent> deletions = ofType<TextMessageDeletedEvent>(received);
        if (member == &bobWithoutHandshake) {
            EXPECT_TRUE(deletions.isEmpty());
            continue;
        }
        ASSERT_EQ(deletions.size(), 1);
        EXPECT_EQ(deletions.first().textMessageId(), ids.at(2));
    }
    EXPECT_TRUE(takeAllReceived(carol).empty());
}

// Read marks of more messages than web clients are told one by one reach the room's connections
// message by message, in order, while the room's bound for a window holds; the change that would
// pass it reaches every member as one data-sync notice instead, and the next window tells again. A
// change of a few messages (a reaction, an edit) is told as it is, also past the bound.
TEST_F(FanOutTest, AChangePastTheRoomsBoundInAWindowIsToldAsOneNotice)
{
    Client& alice = logIn(kAlice);
    Client& bob = logIn(kBob);
    Client& carol = logIn(kCarol);
    QList<qint64> ids;
    for (qsizetype i = 0; i < 2 * EngineEventHandler::kMaxTextMessagesToldPerRoom; ++i) {
        ids.append(createMessage(kBob).textMessageId());
    }
    passDataSyncDelay();
    drain({ &alice, &bob, &carol });
    TextMessageEngine* engine = m_engine->textMessageEngine();
    const auto marksOf = [&ids](qsizetype from, qsizetype count) {
        QMap<qint64, qint64> marks;
        for (const qint64 id : ids.mid(from, count)) {
            marks.insert(id, 1700000000000);
        }
        return marks;
    };

    const qsizetype first = TextMessagesUpdatedEngineEvent::kMaxTextMessagesToldOneByOne + 1;
    engine->setTextMessagesReadTimestamps(kAlice, marksOf(0, first));
    passDataSyncDelay();
    for (Client* member : { &alice, &bob }) {
        const Received received = takeAllReceived(*member);
        EXPECT_EQ(textMessageIdsOf(ofType<TextMessageUpdatedEvent>(received)), ids.mid(0, first));
        EXPECT_TRUE(ofType<DataSyncRequiredEvent>(received).isEmpty());
    }

    static_assert(2 * (TextMessagesUpdatedEngineEvent::kMaxTextMessagesToldOneByOne + 1)
        > EngineEventHandler::kMaxTextMessagesToldPerRoom);
    engine->setTextMessagesReadTimestamps(kDave, marksOf(0, first));
    passDataSyncDelay();
    for (Client* member : { &alice, &bob }) {
        EXPECT_EQ(typeNames(*member), QStringList { QStringLiteral("DataSyncRequiredEvent") });
    }
    EXPECT_TRUE(takeAllReceived(carol).empty());

    for (qsizetype i = 0; i < EngineEventHandler::kMaxTextMessagesToldPerRoom + 1; ++i) {
        engine->setTextMessagesReadTimestamps(kAlice, marksOf(first + i, 1));
    }
    passDataSyncDelay();
    for (Client* member : { &alice, &bob }) {
        const Received received = takeAllReceived(*member);
        EXPECT_EQ(textMessageIdsOf(ofType<TextMessageUpdatedEvent>(received)),
            ids.mid(first, EngineEventHandler::kMaxTextMessagesToldPerRoom + 1));
        EXPECT_TRUE(ofType<DataSyncRequiredEvent>(received).isEmpty());
    }

    tcp_test::FrozenGreenClock::advance(EngineEventHandler::kTextMessagesToldWindowMs);
    engine->setTextMessagesReadTimestamps(kDave, marksOf(first, first));
    passDataSyncDelay();
    for (Client* member : { &alice, &bob }) {
        EXPECT_EQ(textMessageIdsOf(takeReceived<TextMessageUpdatedEvent>(*member)), ids.mid(first, first));
    }
}

struct PushCase {
    const char* name;
    bool isPushEnabled;
    bool hasBuilder;
    QStringList tokens;
};

void PrintTo(const PushCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextMessagePushTest : public FanOutTest, public ::testing::WithParamInterface<PushCase> { };

// Alice writes. Her own session has a token; Bob has an iOS and a desktop session with one and
// an Android session without; Dave has muted the room; Carol is no member. Whatever the
// pushes, every member's connection gets the event.
TEST_P(TextMessagePushTest, OnlyOtherMembersWithATokenAndNotificationsOnArePushed)
{
    recordsBuilt = 0;
    auto* sender = new RecordingPushNotificationSender;
    m_server->setPushNotificationSender(sender);
    m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(GetParam().isPushEnabled));
    if (GetParam().hasBuilder) {
        m_server->engineEventHandler()->setTextMessagePushNotificationBuilder(&recordOf);
    }
    UserToRoomRelationEngine* relations = m_engine->userToRoomRelationEngine();
    relations->updateUserToRoomRelation(
        relations->userToRoomRelation(kDave, kRoom)
            .withProperties(UserToRoomRelationProperties(false, false, false, true, RoomPermissions())));

    Client& alice = logIn(kAlice, ClientType::Android, QStringLiteral("alice"));
    m_server->userSessionPool()->createUserSession(kBob, generateUserSessionId(), ClientType::iOS,
        QStringLiteral("bob-phone"), QString(), QByteArrayLiteral("bob-key"), true);
    createSession(kBob, ClientType::Windows, QStringLiteral("bob-desktop"));
    Client& bobTablet = logIn(kBob, ClientType::Android);
    Client& dave = logIn(kDave, ClientType::Android, QStringLiteral("dave"));
    createSession(kCarol, ClientType::Android, QStringLiteral("carol"));
    drain({ &alice, &bobTablet, &dave });

    const TextMessage message = createMessage(kAlice);
    for (Client* member : { &alice, &bobTablet, &dave }) {
        EXPECT_EQ(textMessageIdsOf(takeReceived<TextMessageCreatedEvent>(*member)),
            QList<qint64> { message.textMessageId() });
    }
    QStringList tokens;
    for (const TextMessagePushNotification& record : std::as_const(sender->m_queued)) {
        tokens.append(record.deviceToken);
    }
    tokens.sort();
    EXPECT_EQ(tokens, GetParam().tokens);
    // One text for all the sessions pushed, none when nobody is.
    EXPECT_EQ(recordsBuilt, tokens.isEmpty() ? 0 : 1);
    EXPECT_TRUE(sender->m_calls.isEmpty() && sender->m_textMessages.isEmpty() && sender->m_nudges.isEmpty());
    for (const TextMessagePushNotification& record : std::as_const(sender->m_queued)) {
        EXPECT_EQ(record.title, QStringLiteral("shared"));
        if (record.deviceToken == QStringLiteral("bob-desktop")) {
            // Nothing of the other session's record comes along.
            EXPECT_EQ(record.clientType, ClientType::Windows);
            EXPECT_FALSE(record.isClientSignedByProductionCertificate);
            EXPECT_TRUE(record.encryptionKey.isEmpty());
        }
        if (record.deviceToken != QStringLiteral("bob-phone")) {
            continue;
        }
        EXPECT_EQ(record.clientType, ClientType::iOS);
        EXPECT_EQ(record.userId, kBob);
        EXPECT_EQ(record.roomId, kRoom);
        EXPECT_EQ(record.textMessageId, message.textMessageId());
        EXPECT_EQ(record.body, QStringLiteral("hello"));
        EXPECT_TRUE(record.isClientSignedByProductionCertificate);
        EXPECT_EQ(record.encryptionKey, QByteArrayLiteral("bob-key"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextMessagePushTest,
    ::testing::Values(PushCase { "Enabled", true, true, { "bob-desktop", "bob-phone" } },
        PushCase { "Disabled", false, true, {} }, PushCase { "NoBuilder", true, false, {} }),
    [](const ::testing::TestParamInfo<PushCase>& c) { return std::string(c.param.name); });

// Each message of one engine event is followed by its own push decisions.
TEST_F(FanOutTest, EveryMessageOfOneEventIsPushedInItsOrder)
{
    auto* sender = new RecordingPushNotificationSender;
    m_server->setPushNotificationSender(sender);
    m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(true));
    m_server->engineEventHandler()->setTextMessagePushNotificationBuilder(&recordOf);
    createSession(kBob, ClientType::Android, QStringLiteral("bob"));

    const QList<TextMessage> messages = insertThreeMessages();
    QList<qint64> pushed;
    for (const TextMessagePushNotification& record : std::as_const(sender->m_queued)) {
        pushed.append(record.textMessageId);
    }
    EXPECT_EQ(pushed, textMessageIdsOf(messages));
}

struct AccountChange {
    const char* name;
    std::function<User(const User&)> change;
    bool endsSessions;
};

void PrintTo(const AccountChange& c, std::ostream* os)
{
    *os << c.name;
}

class AccountChangeTest : public FanOutTest, public ::testing::WithParamInterface<AccountChange> { };

// A change of name, password hash or standing ends every session of the account about a second
// later, so that the answer to the change still reaches the client; a change of the
// administrator flag or of the profile ends none. Roommates hear of the change in any case.
TEST_P(AccountChangeTest, CredentialsAndStandingEndTheSessionsASecondLater)
{
    Client& bob = logIn(kBob);
    logIn(kAlice);
    logIn(kAlice);
    drain({ &bob });
    const QList<UserSession*> sessions = m_server->userSessionPool()->userSessionsByUserId(kAlice);
    ASSERT_EQ(sessions.size(), 2);
    QElapsedTimer clock;
    qint64 endedAfterMs = -1;
    bool isPast = false;
    // The context of the watchers below; it goes before the variables they write to.
    QObject watching;
    QObject::connect(sessions.first(), &QObject::destroyed, &watching, [&] { endedAfterMs = clock.elapsed(); });

    clock.start();
    const User alice = m_engine->userEngine()->userByUserId(kAlice);
    m_engine->userEngine()->updateUser(GetParam().change(alice).withLastModifiedUtcMillis(7000));
    // Timers fire in the order of their deadlines: past this one, any deletion has happened.
    QTimer::singleShot(
        EngineEventHandler::kSessionDeletionDelayMs + 300, Qt::PreciseTimer, &watching, [&] { isPast = true; });
    settleMainThread();
    EXPECT_EQ(m_server->userSessionPool()->userSessionsByUserId(kAlice).size(), 2);
    ASSERT_TRUE(runUntil([&] { return isPast; }));
    settleMainThread();

    EXPECT_EQ(m_server->userSessionPool()->userSessionsByUserId(kAlice).size(), GetParam().endsSessions ? 0 : 2);
    if (GetParam().endsSessions) {
        EXPECT_GE(endedAfterMs, EngineEventHandler::kSessionDeletionDelayMs - 10);
    }
    passDataSyncDelay();
    EXPECT_EQ(takeReceived<DataSyncRequiredEvent>(bob).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountChangeTest,
    ::testing::Values(
        AccountChange { "Renamed", [](const User& u) { return u.withUserName(QStringLiteral("alicia")); }, true },
        AccountChange {
            "NewPasswordHash", [](const User& u) { return u.withPasswordHash(QStringLiteral("other")); }, true },
        AccountChange { "Suspended", [](const User& u) { return u.withStatus(UserStatus::Suspended); }, true },
        AccountChange { "MadeAdministrator", [](const User& u) { return u.withAdmin(true); }, false },
        AccountChange { "ProfileChanged",
            [](const User& u) {
                return u.withProperties(
                    UserProperties(QString(), QStringLiteral("Alice"), QString(), QString(), QString(), QDate(),
                        QString(), QString(), QString(), {}, {}, {}, {}, GlobalPermissions(), false, false));
            },
            false }),
    [](const ::testing::TestParamInfo<AccountChange>& c) { return std::string(c.param.name); });

// A new account joins exactly the rooms flagged for it; the members of those rooms and the
// administrators are told once, an unrelated user not at all.
TEST_F(FanOutTest, ANewUserJoinsTheFlaggedRoomsAndTheirMembersAreTold)
{
    Client& admin = logIn(kAdmin);
    Client& bob = logIn(kBob);
    Client& carol = logIn(kCarol);
    const RoomProperties autoAdd = RoomProperties().withAutoAddNewUsersToThisRoom(true);
    for (const qint64 roomId : { 20, 21, 22 }) {
        m_engine->roomEngine()->createRoom(Room(roomId, RoomType::Public, QStringLiteral("room%1").arg(roomId),
                                               roomId == 22 ? RoomProperties() : autoAdd, 2000, 2000),
            UserToRoomRelationSet({ UserToRoomRelation(kBob, roomId, UserToRoomRelationProperties()) }));
    }
    passDataSyncDelay();
    drain({ &admin, &bob, &carol });

    constexpr qint64 kNewcomer = 7;
    addUser(kNewcomer);
    EXPECT_EQ(m_engine->userToRoomRelationEngine()->roomIdsByUserId(kNewcomer), QList<qint64>({ 20, 21 }));
    passDataSyncDelay();
    EXPECT_EQ(takeReceived<DataSyncRequiredEvent>(admin).size(), 1);
    EXPECT_EQ(takeReceived<DataSyncRequiredEvent>(bob).size(), 1);
    EXPECT_TRUE(takeAllReceived(carol).empty());
}

// A user who joins a room changes what its members see, the newcomer included, and nothing of
// what the newcomer's roommates in other rooms see: only the room's members are told.
TEST_F(FanOutTest, AJoinTellsTheRoomsMembersAndNotTheNewcomersOtherRoommates)
{
    constexpr qint64 kOtherRoom = 11;
    addRoom(kOtherRoom, { kCarol });
    Client& alice = logIn(kAlice);
    Client& bob = logIn(kBob);
    Client& carol = logIn(kCarol);
    passDataSyncDelay();
    drain({ &alice, &bob, &carol });

    m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
        UserToRoomRelation(kBob, kOtherRoom, UserToRoomRelationProperties()));
    passDataSyncDelay();
    EXPECT_EQ(takeReceived<DataSyncRequiredEvent>(bob).size(), 1);
    EXPECT_EQ(takeReceived<DataSyncRequiredEvent>(carol).size(), 1);
    EXPECT_TRUE(takeReceived<DataSyncRequiredEvent>(alice).isEmpty());
}

// A deleted picture reaches the administrators and the roommates as a picture of that user
// without an image.
TEST_F(FanOutTest, ADeletedPictureIsSentAsAnEmptyPicture)
{
    Client& admin = logIn(kAdmin);
    Client& bob = logIn(kBob);
    Client& carol = logIn(kCarol);
    m_engine->userPictureEngine()->setUserPicture(kAlice, QByteArrayLiteral("image"), UserPictureProperties());
    drain({ &admin, &bob, &carol });

    m_engine->userPictureEngine()->deleteUserPicture(kAlice);
    for (Client* told : { &admin, &bob }) {
        const QList<UserPictureChangedEvent> events = takeReceived<UserPictureChangedEvent>(*told);
        ASSERT_EQ(events.size(), 1);
        const UserPicture& picture = events.first().userPicture();
        EXPECT_FALSE(picture.isNull());
        EXPECT_EQ(picture.userId(), kAlice);
        EXPECT_TRUE(picture.imageData().isEmpty());
        EXPECT_EQ(picture.createdUtcMillis(), 0);
        EXPECT_EQ(picture.lastModifiedUtcMillis(), 0);
    }
    EXPECT_TRUE(takeAllReceived(carol).empty());
}

// Changes closer together than the delay wait for the last one: one notice per connection of
// each member, a delay after the second change.
TEST_F(FanOutTest, RoomUpdatesCloseTogetherGiveOneNoticePerConnection)
{
    Client& alice1 = logIn(kAlice);
    Client& alice2 = logIn(kAlice);
    Client& bob = logIn(kBob);
    Client& carol = logIn(kCarol);
    const QList<Client*> members { &alice1, &alice2, &bob };
    drain({ &alice1, &alice2, &bob, &carol });

    RoomEngine* rooms = m_engine->roomEngine();
    rooms->updateRoom(rooms->roomByRoomId(kRoom).withRoomName(QStringLiteral("first")));
    tcp_test::FrozenGreenClock::advance(50);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    rooms->updateRoom(rooms->roomByRoomId(kRoom).withRoomName(QStringLiteral("second")));
    // Past the first change's deadline, still short of the second's.
    tcp_test::FrozenGreenClock::advance(60);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    for (Client* member : members) {
        EXPECT_TRUE(takeReceived<DataSyncRequiredEvent>(*member).isEmpty());
    }
    tcp_test::FrozenGreenClock::advance(40);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    for (Client* member : members) {
        EXPECT_EQ(takeReceived<DataSyncRequiredEvent>(*member).size(), 1);
    }
    EXPECT_TRUE(takeAllReceived(carol).empty());
}

// A steady stream of changes, each sooner after the last than the delay, is still told: no later
// than the longest wait after the first change not yet told, and again after each further wait
// while the stream goes on; in between the changes stay coalesced.
TEST_F(FanOutTest, AStreamOfChangesIsToldAfterTheLongestWait)
{
    Client& alice = logIn(kAlice);
    drain({ &alice });

    constexpr qint64 kStepMs = 50;
    static_assert(kStepMs < DataSyncRequiredEventSender::kCoalescingDelayMs);
    RoomEngine* rooms = m_engine->roomEngine();
    QList<qint64> noticeTimes;
    for (qint64 elapsed = kStepMs; elapsed <= 2 * DataSyncRequiredEventSender::kLongestWaitMs; elapsed += kStepMs) {
        rooms->updateRoom(rooms->roomByRoomId(kRoom).withRoomName(QStringLiteral("name %1").arg(elapsed)));
        tcp_test::FrozenGreenClock::advance(kStepMs);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        for (qsizetype i = takeReceived<DataSyncRequiredEvent>(alice).size(); i > 0; --i) {
            noticeTimes.append(elapsed);
        }
    }
    EXPECT_EQ(noticeTimes,
        QList<qint64>(
            { DataSyncRequiredEventSender::kLongestWaitMs, 2 * DataSyncRequiredEventSender::kLongestWaitMs }));
}

// Attachment records reach the room: a creation and an update on every member connection, a
// deletion only where the handshake is done.
TEST_F(FanOutTest, AttachmentEventsReachTheRoom)
{
    Client& alice = logIn(kAlice);
    Client& bobWithoutHandshake = logInWithoutHandshake(kBob);
    Client& carol = logIn(kCarol);
    const TextMessage message = createMessage(kAlice);
    drain({ &alice, &bobWithoutHandshake, &carol });

    AttachmentEngine* attachments = m_engine->attachmentEngine();
    const Attachment created = attachments->createAttachmentForTextMessage(message.textMessageId(), "a.txt", 10);
    const Attachment renamed(created.attachmentId(), created.textMessageId(), created.roomId(),
        created.attachmentState(), QStringLiteral("b.txt"), created.fileSize(), created.fileChecksum(),
        created.properties(), created.createdUtcMillis(), created.lastModifiedUtcMillis() + 1);
    attachments->updateAttachment(renamed);
    attachments->deleteAttachment(created.attachmentId());

    for (Client* member : { &alice, &bobWithoutHandshake }) {
        const Received received = takeAllReceived(*member);
        const QList<AttachmentCreatedEvent> creations = ofType<AttachmentCreatedEvent>(received);
        ASSERT_EQ(creations.size(), 1);
        EXPECT_EQ(creations.first().attachment().attachmentId(), created.attachmentId());
        const QList<AttachmentUpdatedEvent> updates = ofType<AttachmentUpdatedEvent>(received);
        ASSERT_EQ(updates.size(), 1);
        EXPECT_EQ(updates.first().attachment().fileName(), QStringLiteral("b.txt"));
        const QList<AttachmentDeletedEvent> deletions = ofType<AttachmentDeletedEvent>(received);
        if (member == &bobWithoutHandshake) {
            EXPECT_TRUE(deletions.isEmpty());
            continue;
        }
        ASSERT_EQ(deletions.size(), 1);
        EXPECT_EQ(deletions.first().attachmentId(), created.attachmentId());
    }
    EXPECT_TRUE(takeAllReceived(carol).empty());
}

// An attachment event whose message is gone is logged and sent to nobody.
TEST_F(FanOutTest, AttachmentEventsWithoutTheirMessageAreLoggedAndDropped)
{
    Client& alice = logIn(kAlice);
    drain({ &alice });
    const Attachment orphan(77, 999, kRoom, AttachmentState::Initial, QStringLiteral("a.txt"), 10, QByteArray(),
        AttachmentProperties(), 1000, 1000);
    LogCapture log;
    emit m_engine->engineEvent(AttachmentUpdatedEngineEvent(orphan, orphan));
    emit m_engine->engineEvent(AttachmentDeletedEngineEvent(77, 999));
    EXPECT_EQ(log.texts(QtCriticalMsg).filter(QStringLiteral("TextMessage not found by textMessageId=999")),
        QStringList(2, QStringLiteral("TextMessage not found by textMessageId=999")));
    const QStringList received = typeNames(alice);
    EXPECT_FALSE(received.contains(QStringLiteral("AttachmentUpdatedEvent")));
    EXPECT_FALSE(received.contains(QStringLiteral("AttachmentDeletedEvent")));
}

struct PropertyCase {
    const char* name;
    std::function<void(ServerPropertyEngine*)> change;
    // What the administrator's, a user's and a connection without handshake's client receive.
    QStringList admin;
    QStringList user;
    QStringList withoutHandshake;
};

void PrintTo(const PropertyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerPropertyTest : public FanOutTest, public ::testing::WithParamInterface<PropertyCase> {
protected:
    void SetUp() override
    {
        FanOutTest::SetUp();
        // The real sender would ask the push services for tokens once pushes are on.
        m_server->setPushNotificationSender(new RecordingPushNotificationSender);
    }
};

// Who hears of a changed setting, and what: everybody of the basic permissions, the
// administrators of the options, and nobody of the rest.
TEST_P(ServerPropertyTest, AChangedSettingReachesItsAudience)
{
    Client& admin = logIn(kAdmin);
    Client& user = logIn(kBob);
    Client& withoutHandshake = logInWithoutHandshake(kAdmin);
    drain({ &admin, &user, &withoutHandshake });

    GetParam().change(m_engine->serverPropertyEngine());
    EXPECT_EQ(typeNames(admin), GetParam().admin);
    EXPECT_EQ(typeNames(user), GetParam().user);
    EXPECT_EQ(typeNames(withoutHandshake), GetParam().withoutHandshake);
}

const QStringList kNothing;

INSTANTIATE_TEST_SUITE_P(Cases, ServerPropertyTest,
    ::testing::Values(
        PropertyCase { "BasicGlobalPermissions",
            [](ServerPropertyEngine* e) { e->setBasicGlobalPermissions(GlobalPermissions::allDenied()); },
            { "BasicGlobalPermissionsChangedEvent" }, { "BasicGlobalPermissionsChangedEvent" }, kNothing },
        PropertyCase { "SmtpOptions",
            [](ServerPropertyEngine* e) {
                e->setSmtpServerOptions(SmtpServerOptions(QStringLiteral("smtp.example"), 25, QStringLiteral("mailer"),
                    QStringLiteral("secret"), QStringLiteral("a@b.c"), QStringLiteral("A"), false, false));
            },
            { "SmtpServerOptionsChangedEvent" }, kNothing, kNothing },
        PropertyCase { "PushOptions",
            [](ServerPropertyEngine* e) { e->setPushNotificationOptions(PushNotificationOptions(true)); },
            { "PushNotificationOptionsChangedEvent" }, kNothing, kNothing },
        PropertyCase { "WebApiTokens",
            [](ServerPropertyEngine* e) {
                WebApiAccessTokens tokens;
                tokens.insert(WebApiAccessToken(kBob, 0, QByteArray(20, 't')));
                e->setWebApiAccessTokens(tokens);
            },
            kNothing, kNothing, kNothing },
        PropertyCase { "SelfRegistration",
            [](ServerPropertyEngine* e) { e->setUserSelfRegistrationOptions(UserSelfRegistrationOptions(true, true)); },
            kNothing, kNothing, kNothing },
        PropertyCase { "ServerId", [](ServerPropertyEngine* e) { e->setServerId(QByteArray(16, 'i')); }, kNothing,
            kNothing, kNothing },
        PropertyCase { "SelfSignedCertificate",
            [](ServerPropertyEngine* e) {
                e->setSelfSignedSslCertificateOptions(SelfSignedSslCertificateOptions("certificate", "key"));
            },
            kNothing, kNothing, kNothing }),
    [](const ::testing::TestParamInfo<PropertyCase>& c) { return std::string(c.param.name); });

// The secrets of the options sent to administrators: the SMTP password travels, the TLS key's
// pass phrase and the directory bind password do not.
TEST_F(FanOutTest, OptionsReachAdministratorsWithTheirSecretsAsTheGettersAnswerThem)
{
    Client& admin = logIn(kAdmin);
    drain({ &admin });
    ServerPropertyEngine* properties = m_engine->serverPropertyEngine();

    properties->setSmtpServerOptions(SmtpServerOptions(QStringLiteral("smtp.example"), 25, QStringLiteral("mailer"),
        QStringLiteral("secret"), QStringLiteral("a@b.c"), QStringLiteral("A"), false, false));
    const QList<SmtpServerOptionsChangedEvent> smtp = takeReceived<SmtpServerOptionsChangedEvent>(admin);
    ASSERT_EQ(smtp.size(), 1);
    EXPECT_EQ(smtp.first().smtpServerOptions().password(), QStringLiteral("secret"));
    EXPECT_EQ(smtp.first().smtpServerOptions().userName(), QStringLiteral("mailer"));

    // Not used for TLS, so the listener keeps its certificate.
    properties->setServerSslOptions(
        ServerSslOptions(false, QStringLiteral("pem"), QStringLiteral("key"), QStringLiteral("pass")));
    const QList<ServerSslOptionsChangedEvent> tls = takeReceived<ServerSslOptionsChangedEvent>(admin);
    ASSERT_EQ(tls.size(), 1);
    EXPECT_EQ(tls.first().serverSslOptions().privateKeyPassword(), QString());
    EXPECT_EQ(tls.first().serverSslOptions().caCertificateInPem(), QStringLiteral("pem"));
    EXPECT_EQ(tls.first().serverSslOptions().caCertificatePrivateKey(), QStringLiteral("key"));

    properties->setDirectoryServerOptions(DirectoryServerOptions(false, HostPort(QStringLiteral("ldap.example"), 636),
        true, QStringLiteral("cn=admin"), QStringLiteral("bind-secret"), QStringLiteral("dc=example"),
        QStringLiteral("uid"), false, 3600000, DirectoryFieldMapping()));
    const QList<DirectoryServerOptionsChangedEvent> directory = takeReceived<DirectoryServerOptionsChangedEvent>(admin);
    ASSERT_EQ(directory.size(), 1);
    EXPECT_EQ(directory.first().directoryServerOptions().adminPassword(), QString());
    EXPECT_EQ(directory.first().directoryServerOptions().adminDn(), QStringLiteral("cn=admin"));
    EXPECT_EQ(directory.first().directoryServerOptions().hostPort(), HostPort(QStringLiteral("ldap.example"), 636));
}

} // namespace engine_event_fan_out_test
