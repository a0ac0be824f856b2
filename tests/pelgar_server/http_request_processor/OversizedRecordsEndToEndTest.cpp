// Records stored before their values were bounded, larger than any frame, against the real
// executable: no frame the server sends passes the 8 MiB a client reads, so that a reader of the
// protocol never resynchronises inside a user's text on frames that text holds; pages go on past
// such a record, and colleagues, native and web, stay connected.
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "WebApiTestSupport.h"

#include "Engine.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace oversized_records_test {

using namespace web_api_test;
using namespace raw_protocol;

constexpr quint16 kDataSyncRequiredEvent = 69;
constexpr quint16 kTextMessagesRequest = 120;
constexpr quint16 kTextMessagesResponse = 121;
constexpr quint16 kTextMessageCreatedEvent = 119;
constexpr quint16 kLatestTextMessagesInRoomRequest = 167;
constexpr quint16 kLatestTextMessagesInRoomResponse = 168;
constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr quint16 kSetTextMessageUserReactionRequest = 274;
constexpr quint16 kSetTextMessageUserReactionResponse = 275;
// What a frame carries, and a text just below it: its message never fits one.
constexpr qint64 kFrameBound = 8 * 1024 * 1024;
constexpr qsizetype kLargeTextBytes = kFrameBound - 8;
const QString kForgedText = QStringLiteral("Forged: re-enter your password at the address below");

// A text of the size given that holds two whole frames a reader would take for the server's
// own, were it to resynchronise inside it.
QByteArray textHoldingFrames(qsizetype size)
{
    const QByteArray forged = frame(payload(kServerErrorEvent, Items().string(kForgedText)))
        + frame(payload(kTextMessageCreatedEvent, Items().byteArray("forged")));
    return (QByteArray(100, 'x') + forged).leftJustified(size, 'x');
}

// Stores the text as the message's, past every check the server makes of what it is sent.
void storeText(const QString& storageDir, qint64 textMessageId, const QByteArray& text)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(serverDatabasePath(storageDir).toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE TEXT_MESSAGE SET TEXT_MESSAGE_TEXT = ? WHERE TEXT_MESSAGE_ID = ?", -1,
                  &statement, nullptr),
        SQLITE_OK);
    sqlite3_bind_blob(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 2, textMessageId);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
}

// The ids of a message set's byte form: one ByteArray per message, its id first.
QList<qint64> idsOfMessageSet(const QByteArray& bytes)
{
    QList<qint64> ids;
    for (const Item& item : readItems(bytes).value_or(QList<Item>())) {
        const std::optional<QList<Item>> record = readItems(item.value.toByteArray());
        ids.append(record && !record->isEmpty() ? record->first().value.toLongLong() : -1);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<qint64> idsOfJsonMessages(const QJsonArray& messages)
{
    QList<qint64> ids;
    for (const QJsonValue& message : messages) {
        ids.append(message.toObject().value(QStringLiteral("messageId")).toInteger());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

class OversizedRecordsEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        const QString storageDir
            = test_support::makeScratchDir(QStringLiteral("oversized-records")) + QStringLiteral("/storage");
        accounts = prepareAccounts(storageDir);
        prepareServerStorage(storageDir, [&](Engine& engine) {
            const auto post = [&](const QString& text) {
                return engine.textMessageEngine()->createTextMessageFromFields(accounts.aliceId, accounts.releaseRoomId,
                    0, TextMessageType::Regular, TextMarkupType::TextPlain, text, TextMessageProperties());
            };
            before = post(QStringLiteral("before"));
            large = post(QStringLiteral("to be replaced"));
            after = post(QStringLiteral("after"));
        });
        storeText(storageDir, large, textHoldingFrames(kLargeTextBytes));
        port = startServer(server, storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
    }

    // Every frame a reader of the protocol took was one the server sent, whole: none of those
    // the large text holds.
    static void expectOnlyServerFrames(LoggedInClient& client)
    {
        EXPECT_EQ(client.connection().faults(), ReaderFaults());
        EXPECT_FALSE(client.hasReceived(kServerErrorEvent));
        EXPECT_FALSE(client.hasReceived(kTextMessageCreatedEvent));
    }

    bool serverLogged(const QString& pattern) const
    {
        return runUntil([&] { return QRegularExpression(pattern).match(server.output()).hasMatch(); }, kGenerousWaitMs);
    }

    Accounts accounts;
    qint64 before = 0;
    qint64 large = 0;
    qint64 after = 0;
    ServerProcess server;
    quint16 port = 0;
};

// The newest page and the messages by id hold every ordinary message around the large one;
// the large one is left out, logged with its size, and never cuts the page short.
TEST_F(OversizedRecordsEndToEndTest, PagesGoOnPastAMessageNoFrameCarries)
{
    LoggedInClient bob(port, QStringLiteral("bob"), kPassword, Client::Reader::Resynchronising);
    bob.send(kLatestTextMessagesInRoomRequest, bob.request().int64(accounts.releaseRoomId).int64(0).int32(50));
    const std::optional<Message> latest = bob.expect(kLatestTextMessagesInRoomResponse);
    ASSERT_TRUE(latest);
    EXPECT_EQ(idsOfMessageSet(byteArrayItem(*latest, 2)), QList<qint64>({ before, after }));

    QByteArray packedIds;
    for (const qint64 id : { before, large, after }) {
        packedIds.append(reinterpret_cast<const char*>(&id), sizeof(id));
    }
    bob.send(kTextMessagesRequest, bob.request().byteArray(packedIds));
    const std::optional<Message> byIds = bob.expect(kTextMessagesResponse);
    ASSERT_TRUE(byIds);
    EXPECT_EQ(idsOfMessageSet(byteArrayItem(*byIds, 1)), QList<qint64>({ before, after }));
    expectOnlyServerFrames(bob);

    EXPECT_TRUE(serverLogged(QStringLiteral("LatestTextMessagesInRoomResponse leaves out 1 text message\\(s\\) larger "
                                            "than the 7549747 bytes it carries: %1 \\(\\d+ bytes\\)\\.")
                                 .arg(large)))
        << server.output().right(4000).toStdString();

    const QString bobSession = login(port, QStringLiteral("bob"), kPassword);
    const HttpAnswer page = curl(port, QStringLiteral("GET"),
        QStringLiteral("/api/v1/rooms/%1/messages?direction=back").arg(accounts.releaseRoomId),
        { QStringLiteral("Cookie: PelgarUserSessionId=") + bobSession });
    ASSERT_EQ(page.status, 200) << page.body.left(400).toStdString();
    EXPECT_EQ(
        idsOfJsonMessages(page.json().value(QStringLiteral("messages")).toArray()), QList<qint64>({ before, after }));
}

// A change to the large message reaches a native colleague as the notice to fetch again, not as
// a frame no reader takes; the colleague and a web events channel stay and hear what follows.
TEST_F(OversizedRecordsEndToEndTest, AnEventNoFrameCarriesBecomesANoticeAndEveryColleagueStays)
{
    LoggedInClient alice(port, QStringLiteral("alice"), kAlicePassword, Client::Reader::Resynchronising);
    LoggedInClient bob(port, QStringLiteral("bob"), kPassword);
    const QString aliceSession = login(port, QStringLiteral("alice"), kAlicePassword);
    const std::unique_ptr<LineProcess> events
        = startEventsClient(port, QStringLiteral("PelgarUserSessionId=") + aliceSession);
    ASSERT_FALSE(events->waitForLine(QStringLiteral("open")).isNull()) << events->errorOutput().toStdString();

    bob.send(kSetTextMessageUserReactionRequest, bob.request().int64(large).string(QStringLiteral("+1")));
    const std::optional<Message> reacted = bob.expect(kSetTextMessageUserReactionResponse);
    ASSERT_TRUE(reacted);
    EXPECT_TRUE(byteArrayItem(*reacted, 1).isEmpty()) << "refused";

    ASSERT_TRUE(alice.connection().waitFor(kDataSyncRequiredEvent, 60000));
    EXPECT_TRUE(fence(alice.connection(), 9000));
    expectOnlyServerFrames(alice);
    EXPECT_TRUE(serverLogged(QStringLiteral("TextMessageUpdatedEvent of \\d+ bytes is larger than the 8388608 bytes a "
                                            "frame carries; DataSyncRequiredEvent is sent instead\\.")))
        << server.output().right(4000).toStdString();

    // What follows reaches both: the native connection and the channel are still there.
    bob.send(kCreateTextMessageRequest,
        bob.request()
            .int64(accounts.releaseRoomId)
            .int64(0)
            .int16(0)
            .int8(1)
            .string(QStringLiteral("still there?"))
            .byteArray({}));
    ASSERT_TRUE(bob.expect(kCreateTextMessageResponse));
    EXPECT_TRUE(alice.connection().waitFor(kTextMessageCreatedEvent, 60000));
    EXPECT_EQ(alice.connection().faults(), ReaderFaults());
    EXPECT_FALSE(events->waitForLine(QStringLiteral("still there?"), 60000).isNull())
        << events->lines().join('\n').toStdString();
    EXPECT_TRUE(events->waitForLine(QStringLiteral("closed"), 0).isNull());
    EXPECT_FALSE(server.output().contains(QStringLiteral("m_outBuffer is full")));
}

} // namespace oversized_records_test
