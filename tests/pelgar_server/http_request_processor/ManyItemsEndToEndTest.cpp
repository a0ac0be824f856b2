// Requests that name many items at once, against the real server: read marks of a hundred
// thousand messages are applied between other clients' requests and answered on a connection that
// stays, its members' native connections and web channels told in a few frames; a web upload of
// more files than a message may still take is refused whole.
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawEventsChannel.h"
#include "RawProtocolSteps.h"
#include "ServerPropertyEngine.h"
#include "TestEnvironment.h"
#include "TextMarkupType.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"
#include "WebApiTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace many_items_test {

using namespace web_api_test;
using raw_protocol::Client;
using raw_protocol::Items;
using raw_protocol::LoggedInClient;
using raw_protocol::Message;

constexpr quint16 kDataSyncRequiredEvent = 69;
constexpr quint16 kUsersByUserIdsRequest = 99;
constexpr quint16 kUsersByUserIdsResponse = 100;
constexpr quint16 kTextMessageUpdatedEvent = 122;
constexpr quint16 kSetTextMessagesReadTimestampsRequest = 232;
constexpr quint16 kSetTextMessagesReadTimestampsResponse = 233;

// The first number of a query on the database of a storage folder no server has open.
qint64 storedNumber(const QString& storageDir, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    qint64 number = -1;
    if (sqlite3_open(serverDatabasePath(storageDir).toUtf8().constData(), &db) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        number = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return number;
}

// Alice and bob in one room of bob's messages: one posted through the engine, the others copies
// of its row; alice has read none of them.
struct Team {
    qint64 alice = 0;
    qint64 bob = 0;
    qint64 roomId = 0;
    qint64 firstMessageId = 0;
};

// With files, the first message holds that many, as their uploads have just begun.
Team prepareTeam(const QString& storageDir, int messages, int files = 0)
{
    Team team;
    prepareServerStorage(storageDir, [&](Engine& engine) {
        engine.serverPropertyEngine()->setSelfSignedSslCertificateOptions(testCertificate());
        const QList<qint64> userIds = addUsers(engine, { QStringLiteral("alice"), QStringLiteral("bob") });
        team.alice = userIds.at(0);
        team.bob = userIds.at(1);
        team.roomId = addPublicRoom(engine, QStringLiteral("team"), userIds);
        team.firstMessageId = engine.textMessageEngine()->createTextMessageFromFields(team.bob, team.roomId, 0,
            TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("news"), TextMessageProperties());
        if (files > 0) {
            engine.attachmentEngine()->createAttachmentForTextMessage(team.firstMessageId, QStringLiteral("f"), 1);
        }
    });
    runStorageSql(storageDir,
        { QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                         "INSERT INTO TEXT_MESSAGE SELECT m.TEXT_MESSAGE_ID + i, m.USER_ID, m.ROOM_ID, 0, "
                         "m.TEXT_MESSAGE_TYPE, m.TEXT_MARKUP_TYPE, m.TEXT_MESSAGE_TEXT, m.PROPERTIES, "
                         "m.CREATED_UTC_MILLIS + i, m.LAST_MODIFIED_UTC_MILLIS + i FROM n, "
                         "(SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = %2) m")
                .arg(messages - 1)
                .arg(team.firstMessageId),
            QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = (SELECT MAX(TEXT_MESSAGE_ID) + 1 FROM "
                           "TEXT_MESSAGE) WHERE ENTITY_TYPE = 3"),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO ATTACHMENT SELECT a.ATTACHMENT_ID + i, a.TEXT_MESSAGE_ID, a.ROOM_ID, "
                           "a.ATTACHMENT_STATE, a.FILE_NAME, 1, a.FILE_CHECKSUM, a.PROPERTIES, a.CREATED_UTC_MILLIS, "
                           "a.LAST_MODIFIED_UTC_MILLIS FROM n, (SELECT * FROM ATTACHMENT) a")
                .arg(files - 1),
            QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = (SELECT IFNULL(MAX(ATTACHMENT_ID), 0) + 1 FROM "
                           "ATTACHMENT) WHERE ENTITY_TYPE = 5") });
    return team;
}

// The messages whose read marks name the user: 16 bytes each, the user id little-endian first.
qint64 messagesReadBy(const QString& storageDir, qint64 userId)
{
    QByteArray id(8, '\0');
    qToLittleEndian(userId, id.data());
    return storedNumber(storageDir,
        QStringLiteral("SELECT COUNT(*) FROM TEXT_MESSAGE WHERE instr(PROPERTIES, x'%1') > 0")
            .arg(QString::fromLatin1(id.toHex())));
}

// Waits as a live client does, with a ping every 10 s, so that a long wait is not taken for a
// silent client.
std::optional<Message> waitPinging(LoggedInClient& client, quint16 type, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        std::optional<Message> message = client.connection().waitForFirstOf(
            { type, raw_protocol::kServerErrorEvent }, int(std::clamp<qint64>(deadline.remainingTime(), 0, 10000)));
        if (message || deadline.hasExpired()) {
            return message;
        }
        client.send(raw_protocol::kPingRequest, client.request().int64(0).int16(0));
    }
}

int countTaken(Client& client, quint16 type)
{
    int count = 0;
    while (client.waitFor(type, 0)) {
        ++count;
    }
    return count;
}

// Alice marks 5,000 messages read among 100,000 ids (a frame of 800 KB); a request she sends right
// behind it is answered first, between its steps. The answer comes with NoError on a connection
// that stays; her connection and bob's hear of the marks in a few data-sync notices, not a frame
// per message, and her web channel in room updates. Every message carries her mark after a stop.
TEST(ManyItemsEndToEndTest, ReadMarksOfAHundredThousandIdsAreAnsweredOnAConnectionThatStays)
{
    constexpr int kMessages = 5000;
    constexpr int kIds = 100000;
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("many-read-marks")) + "/storage";
    const Team team = prepareTeam(storageDir, kMessages);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ServerProcess server;
    const quint16 port = startServer(server, storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();

    RawEventsChannel channel(port, login(port, QStringLiteral("alice"), kPassword));
    ASSERT_TRUE(channel.waitForUpgrade());
    LoggedInClient alice(port, QStringLiteral("alice"), kPassword);
    LoggedInClient bob(port, QStringLiteral("bob"), kPassword);
    QList<qint64> ids;
    for (qint64 i = 0; i < kIds; ++i) {
        ids.append(team.firstMessageId + i);
    }
    alice.send(kSetTextMessagesReadTimestampsRequest, alice.request().int64List(ids).int64List({}));
    const qint32 marksRequestId = alice.lastRequestId();
    alice.send(kUsersByUserIdsRequest, alice.request().int64List({ team.bob }));
    ASSERT_TRUE(waitPinging(alice, kUsersByUserIdsResponse, 120000));
    EXPECT_FALSE(alice.hasReceived(kSetTextMessagesReadTimestampsResponse));
    const std::optional<Message> answer = waitPinging(alice, kSetTextMessagesReadTimestampsResponse, 300000);
    ASSERT_TRUE(answer && answer->type == kSetTextMessagesReadTimestampsResponse);
    EXPECT_EQ(raw_protocol::numberItem(*answer, 0), marksRequestId);
    EXPECT_EQ(raw_protocol::commonErrorText(*answer, 1), QString());
    ASSERT_TRUE(raw_protocol::fence(alice.connection(), 8000));

    for (LoggedInClient* member : { &alice, &bob }) {
        ASSERT_TRUE(member->connection().waitFor(kDataSyncRequiredEvent, 60000));
        ASSERT_TRUE(raw_protocol::fence(member->connection(), 9000));
        EXPECT_LT(countTaken(member->connection(), kDataSyncRequiredEvent), 50);
        EXPECT_FALSE(member->hasReceived(kTextMessageUpdatedEvent));
    }
    ASSERT_TRUE(runUntil(
        [&] {
            channel.take();
            return std::any_of(channel.texts().cbegin(), channel.texts().cend(),
                [](const QByteArray& frame) { return frame.contains("\"RoomUpdated\""); });
        },
        60000));
    for (const QByteArray& frame : channel.texts()) {
        EXPECT_FALSE(frame.contains("\"TextMessagesUpdated\"")) << frame.left(200).toStdString();
    }
    EXPECT_LT(channel.texts().size(), 50);

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(messagesReadBy(storageDir, team.alice), kMessages);
}

// A message that may take one more file refuses an upload of two before attaching either, and
// takes one.
TEST(ManyItemsEndToEndTest, AWebUploadOfMoreFilesThanAMessageMayStillTakeIsRefusedWhole)
{
    constexpr qint64 kMaxAttachmentsPerMessage = 1000;
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("many-files")) + "/storage";
    const Team team = prepareTeam(storageDir, 1, kMaxAttachmentsPerMessage - 1);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ServerProcess server;
    const quint16 port = startServer(server, storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();

    const QString file = test_support::makeScratchDir(QStringLiteral("many-files-upload")) + "/one.bin";
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly) && written.write("1") == 1);
    written.close();
    const auto upload = [&](int files) {
        QStringList arguments { "-sk", "-u", "bob:" + kPassword };
        for (int i = 0; i < files; ++i) {
            arguments << "-F" << QStringLiteral("file%1=@%2").arg(i).arg(file);
        }
        QProcess curl;
        curl.start(QStringLiteral("curl"),
            arguments << QStringLiteral("https://127.0.0.1:%1/api/v1/messages/%2/attachments")
                             .arg(port)
                             .arg(team.firstMessageId));
        EXPECT_TRUE(curl.waitForFinished(120000));
        return QJsonDocument::fromJson(curl.readAllStandardOutput()).object();
    };
    EXPECT_EQ(upload(2).value(QStringLiteral("errorText")).toString(),
        QStringLiteral("More than 1000 attachments on one message."));
    EXPECT_TRUE(upload(1).value(QStringLiteral("errorText")).toString().isEmpty());
    EXPECT_EQ(upload(1).value(QStringLiteral("errorText")).toString(),
        QStringLiteral("More than 1000 attachments on one message."));

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(
        storedNumber(storageDir,
            QStringLiteral("SELECT COUNT(*) FROM ATTACHMENT WHERE TEXT_MESSAGE_ID = %1").arg(team.firstMessageId)),
        kMaxAttachmentsPerMessage);
}

} // namespace many_items_test
