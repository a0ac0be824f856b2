// A large organisation's database, seen by clients written from the byte forms: the chart of
// thousands of memberships reaches an administrator whose client takes compression, and the
// first summaries of a member of many large rooms leave the server answering everybody else.
#include "Engine.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "TextMarkupType.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace large_database_test {

using raw_protocol::byteArrayItem;
using raw_protocol::Client;
using raw_protocol::Item;
using raw_protocol::Items;
using raw_protocol::Message;
using raw_protocol::numberItem;

constexpr quint16 kTextMessageSummaryChecksumsRequest = 55;
constexpr quint16 kTextMessageSummaryChecksumsResponse = 56;
constexpr quint16 kUsersToRoomsChartRequest = 92;
constexpr quint16 kUsersToRoomsChartResponse = 93;
constexpr quint16 kUsersByUserIdsRequest = 99;
constexpr quint16 kUsersByUserIdsResponse = 100;
constexpr quint16 kCompressionMark = 0x7F00;
constexpr qint64 kFrameBound = 8 * 1024 * 1024;
constexpr char kPassword[] = "Secret-1";

// Runs statements on the server's database while no server has it open.
class RawDatabase {
public:
    explicit RawDatabase(const QString& storageDir)
    {
        EXPECT_EQ(sqlite3_open(serverDatabasePath(storageDir).toUtf8().constData(), &m_db), SQLITE_OK);
    }
    ~RawDatabase() { sqlite3_close(m_db); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void exec(const QString& sql)
    {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
            << (error != nullptr ? error : "") << " in " << sql.toStdString();
        sqlite3_free(error);
    }
    // The rows of a query, each as its columns' 64-bit integers.
    QList<QList<qint64>> rows(const QString& sql)
    {
        QList<QList<qint64>> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK);
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            QList<qint64> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                row.append(sqlite3_column_int64(statement, column));
            }
            rows.append(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }
    qint64 number(const QString& sql) { return rows(sql).value(0).value(0, -1); }

private:
    sqlite3* m_db = nullptr;
};

// Two administrators and a colleague made through the engine, so that they log in as anyone
// does, and one room with a message whose rows the bulk copies; then the bulk: users, rooms with
// every user a member and messages spread over the rooms, written straight into the tables, the
// id counters moved past them.
struct Organisation {
    qint64 userCount = 0;
    qint64 roomCount = 0;
    qint64 messageCount = 0;
};

void prepareOrganisation(const QString& storageDir, const Organisation& organisation)
{
    prepareServerStorage(storageDir, [](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QList<qint64> userIds;
        for (const auto& [name, isAdmin] :
            { std::pair("boss", true), std::pair("dana", true), std::pair("carol", false) }) {
            const qint64 userId = engine.userEngine()->nextUserId();
            engine.userEngine()->createUser(User(userId, QString::fromLatin1(name),
                User::passwordHashFromPassword(kPassword), UserStatus::Active, isAdmin, UserProperties(), now, now));
            userIds.append(userId);
        }
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        for (const qint64 userId : userIds) {
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
        engine.roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("all hands"), RoomProperties(), now, now), relations);
        engine.textMessageEngine()->createTextMessageFromFields(userIds.first(), roomId, 0, TextMessageType::Regular,
            TextMarkupType::TextPlain, QStringLiteral("welcome"), TextMessageProperties(), nullptr, nullptr);
    });
    RawDatabase db(storageDir);
    db.exec(QStringLiteral("BEGIN"));
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO USER SELECT 1000 + i, 'member' || i, u.PASSWORD_HASH, u.ACCOUNT_STATUS, 0, "
                           "u.PROPERTIES, u.CREATED_UTC_MILLIS, u.LAST_MODIFIED_UTC_MILLIS + i FROM n, "
                           "(SELECT * FROM USER WHERE USER_NAME = 'carol') u")
                .arg(organisation.userCount));
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO ROOM SELECT 1000 + i, r.ROOM_TYPE, 'room' || i, r.PROPERTIES, "
                           "r.CREATED_UTC_MILLIS, r.LAST_MODIFIED_UTC_MILLIS + i FROM n, (SELECT * FROM ROOM) r")
                .arg(organisation.roomCount));
    db.exec(QStringLiteral("INSERT INTO USER_TO_ROOM_RELATION SELECT u.USER_ID, r.ROOM_ID, "
                           "(SELECT PROPERTIES FROM USER_TO_ROOM_RELATION LIMIT 1) FROM USER u, ROOM r "
                           "WHERE r.ROOM_ID > 1000"));
    // A text of a few hundred bytes each: what a row costs to read is the row, not its two numbers.
    db.exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO TEXT_MESSAGE SELECT 1000 + i, m.USER_ID, 1001 + i % %2, 0, m.TEXT_MESSAGE_TYPE, "
                       "m.TEXT_MARKUP_TYPE, 'message ' || i || ' ' || hex(zeroblob(150)), m.PROPERTIES, "
                       "m.CREATED_UTC_MILLIS + i, m.CREATED_UTC_MILLIS + i + i % 7 FROM n, "
                       "(SELECT * FROM TEXT_MESSAGE) m")
            .arg(organisation.messageCount)
            .arg(organisation.roomCount));
    for (const auto& [type, table, column] : { std::tuple(1, "USER", "USER_ID"), std::tuple(2, "ROOM", "ROOM_ID"),
             std::tuple(3, "TEXT_MESSAGE", "TEXT_MESSAGE_ID") }) {
        db.exec(QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = (SELECT MAX(%1) + 1 FROM %2) "
                               "WHERE ENTITY_TYPE = %3")
                    .arg(QString::fromLatin1(column), QString::fromLatin1(table))
                    .arg(type));
    }
    db.exec(QStringLiteral("COMMIT"));
}

// One logged-in connection with its own request ids; a compressing one says so in its handshake.
class Member {
public:
    Member(quint16 port, const QString& userName, bool takesCompression)
        : m_client(port)
    {
        if (takesCompression) {
            m_client.send(raw_protocol::kHandshakeRequest,
                Items()
                    .int32(nextRequestId())
                    .int32(21)
                    .string(QStringLiteral("127.0.0.1"))
                    .uint16(port)
                    .int16List({ qint16(kCompressionMark) }));
            m_client.acceptCompressedPayloads();
            EXPECT_TRUE(m_client.waitFor(raw_protocol::kHandshakeResponse));
        } else {
            raw_protocol::handshake(m_client, nextRequestId(), port);
        }
        const raw_protocol::LoginAnswer answer = raw_protocol::login(m_client, nextRequestId(), userName, kPassword);
        EXPECT_EQ(answer.status, 0) << userName.toStdString();
        m_userId = answer.userId;
    }

    Client& client() { return m_client; }
    qint64 userId() const { return m_userId; }
    // Waits as a live client does, with a ping every 10 s: an answer that takes long to make (the
    // sanitizers' build is many times slower) is not lost to the server closing a silent client.
    std::optional<Message> waitPinging(quint16 type, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const int step = int(std::clamp<qint64>(deadline.remainingTime(), 0, 10000));
            std::optional<Message> message = m_client.waitFor(type, step);
            if (message || deadline.hasExpired()) {
                return message;
            }
            m_client.send(raw_protocol::kPingRequest, Items().int32(nextRequestId()).int64(0).int16(0));
        }
    }
    qint32 nextRequestId() { return ++m_requestId; }

private:
    Client m_client;
    qint64 m_userId = 0;
    qint32 m_requestId = 0;
};

// The byte arrays of a list whose items are all byte arrays; nothing otherwise.
std::optional<QList<QByteArray>> byteArrays(const QByteArray& bytes)
{
    const std::optional<QList<Item>> items = raw_protocol::readItems(bytes);
    if (!items) {
        return std::nullopt;
    }
    QList<QByteArray> arrays;
    for (const Item& item : *items) {
        if (item.type != raw_protocol::kItemByteArray) {
            return std::nullopt;
        }
        arrays.append(item.value.toByteArray());
    }
    return arrays;
}

// The keys of id-to-last-modified records: 16 bytes each, two little-endian 64-bit numbers.
QList<qint64> recordKeys(const QByteArray& records)
{
    QList<qint64> keys;
    for (qsizetype at = 0; at + 16 <= records.size(); at += 16) {
        keys.append(qFromLittleEndian<qint64>(records.constData() + at));
    }
    return keys;
}

class LargeDatabaseEndToEndTest : public ::testing::Test {
protected:
    void prepare(const QString& name, const Organisation& organisation)
    {
        storageDir = test_support::makeScratchDir(name) + QStringLiteral("/storage");
        prepareOrganisation(storageDir, organisation);
    }
    void start()
    {
        port = server.startListening(storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
    }

    QString storageDir;
    ServerProcess server;
    quint16 port = 0;
};

// 220 members in 150 rooms: a chart of about 10 MB that compresses to a small part of a frame.
// The administrator whose client takes compression gets all of it; one whose client does not
// gets the clear refusal, and neither connection meets a frame past the bound.
TEST_F(LargeDatabaseEndToEndTest, AChartLargerThanAFrameReachesACompressingClientWhole)
{
    prepare(QStringLiteral("large-chart"), Organisation { 220, 150, 0 });
    qint64 userCount = 0;
    qint64 roomCount = 0;
    QSet<std::pair<qint64, qint64>> memberships;
    {
        RawDatabase db(storageDir);
        userCount = db.number(QStringLiteral("SELECT COUNT(*) FROM USER"));
        roomCount = db.number(QStringLiteral("SELECT COUNT(*) FROM ROOM"));
        for (const QList<qint64>& row : db.rows(QStringLiteral("SELECT USER_ID, ROOM_ID FROM USER_TO_ROOM_RELATION"))) {
            memberships.insert({ row.at(0), row.at(1) });
        }
    }
    ASSERT_GT(memberships.size(), 33000);
    start();

    Member boss(port, QStringLiteral("boss"), true);
    boss.client().send(kUsersToRoomsChartRequest, Items().int32(boss.nextRequestId()).byteArray({}));
    const std::optional<Message> chartResponse = boss.waitPinging(kUsersToRoomsChartResponse, 120000);
    ASSERT_TRUE(chartResponse) << server.output().right(3000).toStdString();
    const QByteArray chart = byteArrayItem(*chartResponse, 1);
    EXPECT_GT(chart.size(), kFrameBound);
    const std::optional<QList<Item>> chartItems = raw_protocol::readItems(chart);
    ASSERT_TRUE(chartItems && chartItems->size() == 4);
    EXPECT_EQ(chartItems->at(0).value.toLongLong(), boss.userId());
    EXPECT_EQ(recordKeys(chartItems->at(1).value.toByteArray()).size(), userCount);
    EXPECT_EQ(recordKeys(chartItems->at(2).value.toByteArray()).size(), roomCount);
    const std::optional<QList<QByteArray>> relations = byteArrays(chartItems->at(3).value.toByteArray());
    ASSERT_TRUE(relations);
    QSet<std::pair<qint64, qint64>> charted;
    for (const QByteArray& relation : *relations) {
        const std::optional<QList<Item>> fields = raw_protocol::readItems(relation);
        ASSERT_TRUE(fields && fields->size() >= 2);
        charted.insert({ fields->at(0).value.toLongLong(), fields->at(1).value.toLongLong() });
    }
    EXPECT_EQ(relations->size(), memberships.size());
    EXPECT_TRUE(charted == memberships);
    EXPECT_TRUE(raw_protocol::fence(boss.client(), boss.nextRequestId()));

    Member dana(port, QStringLiteral("dana"), false);
    dana.client().send(kUsersToRoomsChartRequest, Items().int32(dana.nextRequestId()).byteArray({}));
    const std::optional<Message> refusal = dana.waitPinging(raw_protocol::kServerErrorEvent, 120000);
    ASSERT_TRUE(refusal);
    const QString text = refusal->items.value(0).value.toString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^The answer UsersToRoomsChartResponse of (\\d+) bytes is larger than "
                                          "the 8388608 bytes a frame carries and was not sent\\.$"))
            .match(text)
            .hasMatch())
        << text.toStdString();
    EXPECT_TRUE(raw_protocol::fence(dana.client(), dana.nextRequestId()));
    EXPECT_FALSE(dana.client().hasReceived(kUsersToRoomsChartResponse));
}

// The summary checksums of one room as a client computes them from the rows: per page of
// pageSize entries the SHA-1 of its ids and times (8 bytes little-endian each), then the SHA-1
// of the pages' checksums.
QByteArray summaryChecksum(const QList<QList<qint64>>& idsAndTimes, int pageSize)
{
    QCryptographicHash summary(QCryptographicHash::Sha1);
    for (qsizetype first = 0; first < idsAndTimes.size(); first += qMax(pageSize, 1)) {
        QCryptographicHash page(QCryptographicHash::Sha1);
        for (const QList<qint64>& row : idsAndTimes.mid(first, qMax(pageSize, 1))) {
            for (const qint64 number : row) {
                QByteArray bytes(8, '\0');
                qToLittleEndian(number, bytes.data());
                page.addData(bytes);
            }
        }
        summary.addData(page.result());
    }
    return summary.result();
}

// The room id to checksum pairs of a summary answer; nothing when they do not read.
std::optional<QMap<qint64, QByteArray>> summaryChecksums(const Message& response)
{
    const std::optional<QList<Item>> items = raw_protocol::readItems(byteArrayItem(response, 1));
    if (!items || items->size() % 2 != 0) {
        return std::nullopt;
    }
    QMap<qint64, QByteArray> checksums;
    for (qsizetype at = 0; at < items->size(); at += 2) {
        checksums.insert(items->at(at).value.toLongLong(), items->at(at + 1).value.toByteArray());
    }
    return checksums;
}

// The first summaries after a start of a member of 200 rooms of 300,000 messages: the server
// reads them between other requests, so that a request sent after them is answered before them
// and no pass of its event loop takes a second; the summaries are those the rows give, as again
// once held.
TEST_F(LargeDatabaseEndToEndTest, FirstSummariesOfManyLargeRoomsLeaveTheOthersAnswered)
{
    constexpr int kPageSize = 10;
    prepare(QStringLiteral("first-summaries"), Organisation { 10, 200, 300000 });
    QMap<qint64, QByteArray> expected;
    {
        RawDatabase db(storageDir);
        for (const QList<qint64>& room : db.rows(QStringLiteral("SELECT ROOM_ID FROM USER_TO_ROOM_RELATION WHERE "
                                                                "USER_ID = (SELECT USER_ID FROM USER WHERE USER_NAME = "
                                                                "'boss')"))) {
            expected.insert(room.at(0),
                summaryChecksum(db.rows(QStringLiteral("SELECT TEXT_MESSAGE_ID, LAST_MODIFIED_UTC_MILLIS FROM "
                                                       "TEXT_MESSAGE WHERE ROOM_ID = %1 ORDER BY TEXT_MESSAGE_ID")
                                            .arg(room.at(0))),
                    kPageSize));
        }
    }
    ASSERT_EQ(expected.size(), 201);
    start();

    Member boss(port, QStringLiteral("boss"), true);
    Member carol(port, QStringLiteral("carol"), false);
    const qsizetype outputBefore = server.output().size();
    boss.client().send(kTextMessageSummaryChecksumsRequest, Items().int32(boss.nextRequestId()).int32(kPageSize));
    // A user record asked for right behind them on the same connection, whose frames come in the
    // order the server answers: it is answered first, between the slices of the summaries.
    boss.client().send(kUsersByUserIdsRequest, Items().int32(boss.nextRequestId()).int64List({ boss.userId() }));
    ASSERT_TRUE(boss.client().waitFor(kUsersByUserIdsResponse, 120000));
    EXPECT_FALSE(boss.client().hasReceived(kTextMessageSummaryChecksumsResponse));
    // And a colleague's, one after the other until the summaries come.
    while (!boss.client().hasReceived(kTextMessageSummaryChecksumsResponse)) {
        carol.client().send(kUsersByUserIdsRequest, Items().int32(carol.nextRequestId()).int64List({ boss.userId() }));
        ASSERT_TRUE(carol.client().waitFor(kUsersByUserIdsResponse, 120000));
    }
    const std::optional<Message> first = boss.client().waitFor(kTextMessageSummaryChecksumsResponse);
    ASSERT_TRUE(first);
    EXPECT_EQ(summaryChecksums(*first), expected);

    boss.client().send(kTextMessageSummaryChecksumsRequest, Items().int32(boss.nextRequestId()).int32(kPageSize));
    const std::optional<Message> again = boss.client().waitFor(kTextMessageSummaryChecksumsResponse, 120000);
    ASSERT_TRUE(again);
    EXPECT_EQ(summaryChecksums(*again), expected);
    // The slices keep every pass of the event loop short: no freeze of a second or more.
    const QString meanwhile = server.output().mid(outputBefore);
    EXPECT_FALSE(meanwhile.contains(QRegularExpression(QStringLiteral("Freeze for \\d{4,} millis in \"MainThread\""))))
        << meanwhile.right(3000).toStdString();
}

} // namespace large_database_test
