// The rooms, messages, downloads and uploads of the web API over the real server, with curl as
// the client and multipart bodies written here byte by byte; a native client of a room
// member hears what the uploads do.
#include "Engine.h"
#include "EventLoopWait.h"
#include "PictureBombs.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerProcess.h"
#include "ServerPropertyEngine.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"
#include "TextMarkupType.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"
#include "User.h"
#include "UserEngine.h"
#include "UserPicture.h"
#include "UserPictureEngine.h"
#include "UserPictureProperties.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "WebApiTestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <memory>
#include <vector>

namespace web_api_content_end_to_end {

using raw_protocol::LoggedInClient;
using web_api_test::HttpAnswer;

// Written out as numbers instead of being taken from the server's headers, so that a renumbered
// event shows up here as one that is not heard.
constexpr quint16 kAttachmentUploadProgressEvent = 41;
constexpr quint16 kAttachmentUpdatedEvent = 117;
// Compared with the item at index 3 of the attachment record that the update event carries.
constexpr qint64 kReady = 15;
// The busy room is filled with one message more than this, so that a page without a limit is seen
// to be cut.
constexpr int kMessagesPerPage = 500;
constexpr int kCarolsRooms = 30;
// Shared by all three users. The login body in BodiesWithinTheBoundOfTheirCallAreTaken spells it
// out once more, so the two have to change together.
const QString kPassword = QStringLiteral("Secret-1");

// The ids and picture bytes that prepareWorld() made while no server was running. The tests
// compare the server's answers with them, so a test that changes the data affects just its own
// storage, which is made anew for each one.
struct World {
    qint64 alice = 0;
    qint64 bob = 0;
    qint64 carol = 0;
    qint64 sharedRoom = 0;
    qint64 privateRoom = 0;
    qint64 othersRoom = 0;
    qint64 busyRoom = 0;
    // The main thread of the shared room is first, by Bob, then second, by Alice. The comment, by
    // Alice, hangs below first and so is missing from room listings.
    qint64 first = 0;
    qint64 comment = 0;
    qint64 second = 0;
    // A message in a room of Carol's alone.
    qint64 carolsRoom = 0;
    qint64 carolsMessage = 0;
    // The thumbnail as the engine gave it before the start; avatar answers are compared with it
    // byte for byte.
    QByteArray bobsThumbnail;
    // Carol's many rooms, each with its last main-thread message (0: none).
    QList<std::pair<qint64, qint64>> carolsLastMessages;
};

// A picture of one plain colour. Two colours give two different files, by which a replaced picture
// is told from the one before.
QByteArray jpegOf(Qt::GlobalColor color)
{
    QImage image(80, 80, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Alice and Bob share a public and a private room; Bob and Carol a room of their own; Alice
// has a busy room with more messages than one page holds. Bob has a picture.
World prepareWorld(const QString& storageDir)
{
    World world;
    // The callback works on the engine directly, past protocol and permissions. It fills world
    // through the reference, so the ids are there once the call returns.
    prepareServerStorage(storageDir, [&](Engine& engine) {
        engine.serverPropertyEngine()->setSelfSignedSslCertificateOptions(web_api_test::testCertificate());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Runs over the addresses of the three members, so each new id is written straight into
        // world; the name is then chosen by comparing addresses.
        for (qint64* id : { &world.alice, &world.bob, &world.carol }) {
            *id = engine.userEngine()->nextUserId();
            const QString name = id == &world.alice ? "alice" : id == &world.bob ? "bob" : "carol";
            engine.userEngine()->createUser(User(*id, name, User::passwordHashFromPassword(kPassword),
                UserStatus::Active, false, UserProperties(), now, now));
        }
        // The relations are passed together with the room, so a room has its members from the
        // moment it exists.
        const auto addRoom = [&](const QString& name, const QList<qint64>& members) {
            const qint64 roomId = engine.roomEngine()->nextRoomId();
            UserToRoomRelationSet relations;
            for (const qint64 member : members) {
                relations.insert(UserToRoomRelation(member, roomId, UserToRoomRelationProperties()));
            }
            engine.roomEngine()->createRoom(
                Room(roomId, RoomType::Public, name, RoomProperties(), now, now), relations);
            return roomId;
        };
        // The order of creation matters: rooms are listed by id, and Alice's list is expected as
        // shared, private, busy. A room for her put in between has to be added to that
        // expectation.
        world.sharedRoom = addRoom("shared", { world.alice, world.bob });
        engine.roomEngine()->createPrivateRoom(world.alice, world.bob);
        // The private room is looked up by its two members, as its creation is not asked for an id
        // here.
        world.privateRoom = engine.roomEngine()->privateRoomOfUsers(world.alice, world.bob).roomId();
        world.othersRoom = addRoom("others", { world.bob, world.carol });
        world.busyRoom = addRoom("busy", { world.alice });

        TextMessageEngine* messages = engine.textMessageEngine();
        // A parent of 0 posts into the main thread; the id of a message posts a comment below it.
        // A failure is recorded with EXPECT_TRUE and stops nothing here; SetUp() checks for it
        // before the server is started.
        const auto post = [&](qint64 author, qint64 roomId, qint64 parent, const QString& text) {
            bool isCreated = false;
            const qint64 id = messages->createTextMessageFromFields(author, roomId, parent, TextMessageType::Regular,
                TextMarkupType::TextPlain, text, TextMessageProperties(), &isCreated);
            EXPECT_TRUE(isCreated);
            return id;
        };
        world.first = post(world.bob, world.sharedRoom, 0, "first");
        world.comment = post(world.alice, world.sharedRoom, world.first, "a comment");
        world.second = post(world.alice, world.sharedRoom, 0, "second");
        // The bound is inclusive: i runs from 0 to 500, which makes 501 messages, one more than a
        // page.
        for (int i = 0; i <= kMessagesPerPage; ++i) {
            post(world.alice, world.busyRoom, 0, QString::number(i));
        }
        // Rooms without messages, with a comment after their last main-thread message, and
        // with several main-thread messages, interleaved.
        world.carolsLastMessages.append({ world.othersRoom, 0 });
        for (int i = 0; i < kCarolsRooms; ++i) {
            const qint64 roomId = addRoom(QStringLiteral("carol %1").arg(i), { world.carol });
            qint64 last = 0;
            // Three kinds of rooms by turns. Room 0 stays empty and keeps last = 0. Room 1 gets
            // "top 1" and then a comment, so last stays at "top 1" though the comment is newer.
            // Room 2 gets "top 2" and "newer 2", and last moves to the latter.
            if (i % 3 != 0) {
                last = post(world.carol, roomId, 0, QStringLiteral("top %1").arg(i));
                // Overwritten on each pass, so in the end it names the last room that has
                // messages, i = 29, and carolsMessage its "top 29" rather than the later "newer
                // 29".
                world.carolsRoom = roomId;
                world.carolsMessage = last;
            }
            if (i % 3 == 1) {
                post(world.carol, roomId, last, QStringLiteral("comment %1").arg(i));
            } else if (i % 3 == 2) {
                last = post(world.carol, roomId, 0, QStringLiteral("newer %1").arg(i));
            }
            // Appended in the order in which the rooms are made, because the listing is compared
            // with this list index by index.
            world.carolsLastMessages.append({ roomId, last });
        }
        engine.userPictureEngine()->setUserPicture(world.bob, jpegOf(Qt::blue), UserPictureProperties());
        world.bobsThumbnail = engine.userPictureEngine()->userThumbnail(world.bob);
        // As the directory synchronisation stores what the directory holds.
        engine.userPictureEngine()->saveUserPicture(
            UserPicture(world.carol, picture_bombs::mngWithHugePng(), UserPictureProperties(), 1, 1));
    });
    return world;
}

// One part of a multipart body: its header lines and its bytes.
struct Part {
    // Holds the header lines without a final line break; multipartBody() adds that and the empty
    // line before the content.
    QByteArray headers;
    QByteArray content;
};

Part jsonPart(const QByteArray& json)
{
    return Part { "Content-Disposition: form-data; name=\"message\"\r\nContent-Type: application/json", json };
}

// The file name goes in as written, quotes included, so that the caller can send a quoted name, a
// bare one or one with odd characters. Further headers have to begin with their own line break, as
// they are appended to the last line.
Part filePart(const QByteArray& fileNameParameter, const QByteArray& content, const QByteArray& extraHeaders = {})
{
    return Part { "Content-Disposition: form-data; name=\"file\"; filename=" + fileNameParameter
            + "\r\nContent-Type: application/octet-stream" + extraHeaders,
        content };
}

// Keeps the order and any duplicates of the array, so comparing the result checks the sorting too.
// A record without the key counts as 0.
QList<qint64> idsOf(const QJsonArray& records, const QString& key)
{
    QList<qint64> ids;
    for (const QJsonValue& record : records) {
        ids.append(record.toObject().value(key).toInteger());
    }
    return ids;
}

// Damages every leaf page of the messages table of a database that no server has open, and drops
// the storage cache's snapshot, so that any message is read from the damaged pages.
void damageTextMessagePages(const QString& databasePath)
{
    // Uses fatal assertions, which end this function but not the test that called it.
    sqlite3* connection = nullptr;
    // Opened without the flag that creates a database, so a wrong path is an error here and not a
    // new, empty file.
    ASSERT_EQ(
        sqlite3_open_v2(databasePath.toUtf8().constData(), &connection, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Closes the connection on every way out, including the early returns hidden in the ASSERT
    // macros.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(connection, sqlite3_close);
    // Done first, while the database is still intact and SQLite can change it normally.
    ASSERT_EQ(sqlite3_exec(connection, "DELETE FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = 2", nullptr, nullptr, nullptr),
        SQLITE_OK);
    QList<qint64> pages;
    // The callback of sqlite3_exec(), called once per row; it takes the first column, and its 0
    // asks for the next row. It captures nothing, because SQLite takes a plain function pointer,
    // so the list comes in through the untyped argument.
    const auto collect = [](void* into, int, char** values, char**) {
        static_cast<QList<qint64>*>(into)->append(QByteArray(values[0]).toLongLong());
        return 0;
    };
    // dbstat tells which pages belong to which table. Taking the leaf pages of this one table
    // leaves the schema and the other tables readable, so the server can still start and log users
    // in.
    ASSERT_EQ(sqlite3_exec(connection, "SELECT pageno FROM dbstat WHERE name = 'TEXT_MESSAGE' AND pagetype = 'leaf'",
                  collect, &pages, nullptr),
        SQLITE_OK);
    QList<qint64> pageSizes;
    ASSERT_EQ(sqlite3_exec(connection, "PRAGMA page_size", collect, &pageSizes, nullptr), SQLITE_OK);
    // Without any page the loop below would damage nothing, and the test would be looking at a
    // healthy database.
    ASSERT_FALSE(pages.isEmpty());
    ASSERT_EQ(pageSizes.size(), 1);
    const qint64 pageSize = pageSizes.first();
    QFile file(databasePath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    for (const qint64 page : pages) {
        // SQLite counts its pages from 1: with a page size of 4096, page 3 begins at offset 8192.
        ASSERT_TRUE(file.seek((page - 1) * pageSize));
        // The first byte of a table page tells its kind, and 0xEE is none that SQLite knows, so
        // reading the page is reported as a malformed database and not as missing rows.
        ASSERT_EQ(file.write(QByteArray(pageSize, char(0xEE))), pageSize);
    }
}

// Gives each test its own prepared storage and its own server process. The tests speak to it
// through call() and its relatives, or through raw connections where the exact bytes or the moment
// of leaving matter. TearDown() demands a clean exit, so every test also checks that its requests
// left the server able to stop.
class WebApiContentEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_storageDir = test_support::makeScratchDir(QStringLiteral("web-api-e2e")) + "/storage";
        m_world = prepareWorld(m_storageDir);
        // prepareWorld() returns a value and so can record its failures but not stop. Without this
        // line the server would start on incomplete data and the tests would fail in misleading
        // places.
        ASSERT_FALSE(HasFailure());
        // The server spools upload parts here, where the tests can see them.
        m_tempDir = test_support::makeScratchDir(QStringLiteral("web-api-e2e-tmp"));
        // Set before the start, because a process receives its environment when it is launched.
        m_server.setEnvironmentVariable(QStringLiteral("TMPDIR"), m_tempDir);
        m_port = web_api_test::startServer(m_server, m_storageDir);
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
    }

    void TearDown() override
    {
        // RequestsThatMeetDamagedStorageAreAnsweredAndTheServerGoesOn has already stopped this
        // server by itself; the checks here then look at a process that has ended.
        m_server.sendSignal(SIGTERM);
        ASSERT_TRUE(m_server.waitForFinished());
        EXPECT_EQ(m_server.exitCode(), 0) << m_server.output().toStdString();
    }

    static QString credentialsOf(const QString& user)
    {
        // Basic credentials are the base64 form of name, colon and password, taken as UTF-8.
        return QStringLiteral("Authorization: Basic ")
            + QString::fromLatin1((user + QLatin1Char(':') + kPassword).toUtf8().toBase64());
    }

    // A call as the user (Basic credentials).
    HttpAnswer call(const QString& method, const QString& path, const QStringList& headers = {},
        const QByteArray& body = QByteArray(), const QString& user = QStringLiteral("alice"))
    {
        // The path is relative to the API's root and brings its own query string. The credentials
        // are sent with each call, so the calls need no login before them and do not depend on
        // each other.
        return web_api_test::curl(
            m_port, method, QStringLiteral("/api/v1/") + path, QStringList { credentialsOf(user) } + headers, body);
    }

    HttpAnswer postJson(const QString& path, const QByteArray& body)
    {
        return call(QStringLiteral("POST"), path, { QStringLiteral("Content-Type: application/json") }, body);
    }

    // The boundary is repeated in multipartBody() and has to be the same in both places, otherwise
    // the server finds no parts. It must not occur in a part's content.
    static inline const QString kMultipartContentType
        = QStringLiteral("Content-Type: multipart/form-data; boundary=web-api-e2e-boundary");

    static QByteArray multipartBody(const QList<Part>& parts)
    {
        const QByteArray boundary = "web-api-e2e-boundary";
        QByteArray body;
        for (const Part& part : parts) {
            // The line break before a boundary belongs to the boundary, so the content reaches the
            // server without an added byte. An empty line separates the headers from the content,
            // and the last boundary is marked by two more dashes.
            body += "--" + boundary + "\r\n" + part.headers + "\r\n\r\n" + part.content + "\r\n";
        }
        return body + "--" + boundary + "--\r\n";
    }

    HttpAnswer postMultipart(const QString& path, const QList<Part>& parts)
    {
        return call(QStringLiteral("POST"), path, { kMultipartContentType }, multipartBody(parts));
    }

    // The bytes of a request as a browser would send them; a null body declares none.
    static QByteArray rawRequest(const QByteArray& method, const QString& target, const QStringList& headers,
        const QByteArray& body = QByteArray())
    {
        QByteArray bytes = method + ' ' + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const QString& header : headers) {
            bytes += header.toUtf8() + "\r\n";
        }
        // Null and empty differ here: a null body writes no Content-Length, so the caller may
        // declare any length among the headers and send nothing, while an empty one that is not
        // null declares 0.
        if (!body.isNull()) {
            bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        }
        return bytes + "\r\n" + body;
    }

    // The upload parts the server has spooled and not yet removed.
    QStringList spooledParts() const
    {
        // Looks for the server's own file names in the directory given to it as TMPDIR. If the
        // server names its parts differently, the list is empty and the checks for leftovers prove
        // nothing.
        return QDir(m_tempDir).entryList({ QStringLiteral("pelgar-http-part-*") }, QDir::Files | QDir::Hidden);
    }

    QJsonArray messagesOf(qint64 roomId, const QString& query = QString())
    {
        // The query is filled in last, so that nothing in it is mistaken for a place still to be
        // filled.
        const HttpAnswer reply
            = call(QStringLiteral("GET"), QStringLiteral("rooms/%1/messages%2").arg(roomId).arg(query));
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json().value(QStringLiteral("messages")).toArray();
    }

    // The attachments of the room's newest message, as the messages listing shows them.
    QJsonArray attachmentsOfNewest(qint64 roomId)
    {
        // Reading backwards with a limit of 1 gives the newest message of the main thread. Files
        // that were not verified are absent from the listing, and a room without messages gives an
        // empty array.
        const QJsonArray messages = messagesOf(roomId, QStringLiteral("?direction=back&limit=1"));
        return messages.isEmpty() ? QJsonArray()
                                  : messages.first().toObject().value(QStringLiteral("attachments")).toArray();
    }

    static void expectError(const HttpAnswer& reply, int status, const QString& errorText)
    {
        // The status is expected twice, in the HTTP status line and in the JSON body. An empty
        // errorText also matches an answer that has none, as Qt takes a null and an empty string
        // for equal; the 404 answers are checked in this way.
        EXPECT_EQ(reply.status, status) << reply.body.toStdString();
        EXPECT_EQ(reply.json().value(QStringLiteral("httpStatusCode")).toInt(), status);
        EXPECT_EQ(reply.json().value(QStringLiteral("errorText")).toString(), errorText) << reply.body.toStdString();
        EXPECT_EQ(reply.header("Content-Type"), "application/json");
    }

    ServerProcess m_server;
    QString m_storageDir;
    QString m_tempDir;
    World m_world;
    // The calls go to this port, whichever server listens there; the damaged-storage test points
    // it at its second server.
    quint16 m_port = 0;
};

TEST_F(WebApiContentEndToEndTest, RoomsAndUsersAreListedInIdOrderWithWhatTheCallerSees)
{
    const HttpAnswer rooms = call(QStringLiteral("GET"), QStringLiteral("rooms"));
    ASSERT_EQ(rooms.status, 200) << rooms.body.toStdString();
    const QJsonArray roomForms = rooms.json().value(QStringLiteral("rooms")).toArray();
    // The room of Bob and Carol and those of Carol alone exist in the same storage, so the
    // comparison also shows that Alice is not told of them.
    EXPECT_EQ(idsOf(roomForms, QStringLiteral("roomId")),
        QList<qint64>({ m_world.sharedRoom, m_world.privateRoom, m_world.busyRoom }));
    const QJsonObject shared = roomForms.at(0).toObject();
    EXPECT_EQ(shared.value(QStringLiteral("displayName")).toString(), QStringLiteral("shared"));
    EXPECT_EQ(shared.value(QStringLiteral("roomType")).toString(), QStringLiteral("Public"));
    EXPECT_EQ(shared.value(QStringLiteral("lastMessage")).toObject().value(QStringLiteral("messageId")).toInteger(),
        m_world.second);
    // A private room is named after the other member; it has no message yet.
    const QJsonObject privateRoom = roomForms.at(1).toObject();
    EXPECT_EQ(privateRoom.value(QStringLiteral("displayName")).toString(), QStringLiteral("bob"));
    EXPECT_FALSE(privateRoom.contains(QStringLiteral("lastMessage")));

    const HttpAnswer users = call(QStringLiteral("GET"), QStringLiteral("users"));
    ASSERT_EQ(users.status, 200) << users.body.toStdString();
    const QList<qint64> userIds
        = idsOf(users.json().value(QStringLiteral("users")).toArray(), QStringLiteral("userId"));
    // An empty list would count as sorted as well, which is why the two ids are looked for below.
    EXPECT_TRUE(std::is_sorted(userIds.begin(), userIds.end()));
    EXPECT_TRUE(userIds.contains(m_world.alice) && userIds.contains(m_world.bob));
}

TEST_F(WebApiContentEndToEndTest, EachOfManyRoomsIsListedWithItsOwnLastMainThreadMessage)
{
    const HttpAnswer rooms = call(QStringLiteral("GET"), QStringLiteral("rooms"), {}, {}, QStringLiteral("carol"));
    ASSERT_EQ(rooms.status, 200) << rooms.body.toStdString();
    const QJsonArray roomForms = rooms.json().value(QStringLiteral("rooms")).toArray();
    // Fatal, since the loop below uses an index of one list for the other.
    ASSERT_EQ(roomForms.size(), m_world.carolsLastMessages.size());
    for (qsizetype i = 0; i < roomForms.size(); ++i) {
        const QJsonObject room = roomForms.at(i).toObject();
        // Relies on prepareWorld() having appended the rooms in the order of their ids.
        const auto [roomId, lastId] = m_world.carolsLastMessages.at(i);
        EXPECT_EQ(room.value(QStringLiteral("roomId")).toInteger(), roomId);
        const QJsonObject last = room.value(QStringLiteral("lastMessage")).toObject();
        // A missing lastMessage reads as id 0, the value noted for rooms without messages. The
        // check after it tells a missing entry from one that carries the id 0.
        EXPECT_EQ(last.value(QStringLiteral("messageId")).toInteger(), lastId) << roomId;
        EXPECT_EQ(room.contains(QStringLiteral("lastMessage")), lastId != 0) << roomId;
    }
}

// A list asked for again unchanged is the same to the byte; any change between two lists shows
// in the second, however little else happened in between.
TEST_F(WebApiContentEndToEndTest, RoomListShowsEveryChangeMadeSinceTheListBefore)
{
    const World& w = m_world;
    // Asks for the whole list anew on each call, which is the point of the test: every use below
    // is one more list after one more change.
    const auto sharedRoomOf = [&](const QString& user) {
        const HttpAnswer rooms = call(QStringLiteral("GET"), QStringLiteral("rooms"), {}, {}, user);
        EXPECT_EQ(rooms.status, 200) << rooms.body.toStdString();
        for (const QJsonValue& room : rooms.json().value(QStringLiteral("rooms")).toArray()) {
            if (room.toObject().value(QStringLiteral("roomId")).toInteger() == w.sharedRoom) {
                return room.toObject();
            }
        }
        // Recorded without leaving the test, as a lambda with a result cannot use FAIL(); the
        // empty object then fails the comparisons of the caller.
        ADD_FAILURE() << "no shared room";
        return QJsonObject();
    };
    const auto lastMessageOf = [](const QJsonObject& room) {
        return room.value(QStringLiteral("lastMessage")).toObject().value(QStringLiteral("messageId")).toInteger();
    };
    const auto unreadOf
        = [](const QJsonObject& room) { return room.value(QStringLiteral("unreadMessageCount")).toInteger(); };
    const QStringList json { QStringLiteral("Content-Type: application/json") };

    const HttpAnswer first = call(QStringLiteral("GET"), QStringLiteral("rooms"));
    // Compared as bytes, so a different order of the same rooms or keys would be noticed as well.
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("rooms")).body, first.body);
    const QJsonObject before = sharedRoomOf(QStringLiteral("alice"));
    EXPECT_EQ(lastMessageOf(before), w.second);
    // Bob's list is his own, kept beside Alice's.
    EXPECT_EQ(lastMessageOf(sharedRoomOf(QStringLiteral("bob"))), w.second);

    ASSERT_EQ(call(QStringLiteral("POST"), QStringLiteral("rooms/%1/messages").arg(w.sharedRoom), json,
                  R"({"content":"news"})", QStringLiteral("bob"))
                  .status,
        200);
    const QJsonObject posted = sharedRoomOf(QStringLiteral("alice"));
    const qint64 news = lastMessageOf(posted);
    EXPECT_GT(news, w.second);
    // Measured against the count before and not against a fixed number, since Bob's "first" was
    // there before and may count as unread too.
    EXPECT_EQ(unreadOf(posted), unreadOf(before) + 1);

    ASSERT_EQ(call(QStringLiteral("POST"), QStringLiteral("messages/%1/read").arg(news)).status, 200);
    // Marking the one new message brings the count back to what it was, so the older messages were
    // not marked along with it.
    EXPECT_EQ(unreadOf(sharedRoomOf(QStringLiteral("alice"))), unreadOf(before));

    ASSERT_EQ(
        call(QStringLiteral("DELETE"), QStringLiteral("messages/%1").arg(news), {}, {}, QStringLiteral("bob")).status,
        200);
    // With the news deleted, the list has to fall back to the message before it, for the reader
    // and for the author alike.
    EXPECT_EQ(lastMessageOf(sharedRoomOf(QStringLiteral("alice"))), w.second);
    EXPECT_EQ(lastMessageOf(sharedRoomOf(QStringLiteral("bob"))), w.second);
}

TEST_F(WebApiContentEndToEndTest, MessagesAndCommentsAreReadWithTheQueryDefaults)
{
    const World& w = m_world;
    // The cursor itself is left out of its page: after first comes second, and backwards from
    // second comes first. A limit that is no number, or 4294967296, which needs 33 bits, lists
    // nothing, whereas a missing or negative one lists both messages. An unreadable or negative
    // cursor starts at the beginning.
    const struct {
        QString query;
        QList<qint64> expected;
    } cases[] = {
        { "", { w.first, w.second } },
        { "?direction=back&limit=1", { w.second } },
        { "?direction=back&cursor=" + QString::number(w.second), { w.first } },
        // The direction is compared exactly: anything else reads forward.
        { "?direction=BACKWARD&limit=1", { w.first } },
        { "?limit=abc", {} },
        { "?limit=4294967296", {} },
        { "?cursor=" + QString::number(w.first), { w.second } },
        { "?cursor=-1&limit=-1", { w.first, w.second } },
        { "?cursor=x", { w.first, w.second } },
        // The discussion below a message holds only comments, which the listing leaves out.
        { "?parent=" + QString::number(w.first), {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idsOf(messagesOf(w.sharedRoom, c.query), QStringLiteral("messageId")), c.expected)
            << c.query.toStdString();
    }
    const QJsonArray listed = messagesOf(w.sharedRoom);
    ASSERT_EQ(listed.size(), 2);
    const QJsonObject first = listed.first().toObject();
    EXPECT_EQ(first.value(QStringLiteral("text")).toString(), QStringLiteral("first"));
    EXPECT_EQ(first.value(QStringLiteral("userId")).toInteger(), w.bob);
    // The comment is counted with its message although the listing does not show it.
    EXPECT_EQ(first.value(QStringLiteral("commentCount")).toInt(), 1);

    // No limit is no whole room: the page has what the messaging clamp allows.
    EXPECT_EQ(messagesOf(w.busyRoom).size(), kMessagesPerPage);

    const HttpAnswer comments = call(QStringLiteral("GET"), QStringLiteral("messages/%1/comments").arg(w.first));
    ASSERT_EQ(comments.status, 200) << comments.body.toStdString();
    EXPECT_EQ(comments.json().value(QStringLiteral("roomId")).toInteger(), w.sharedRoom);
    EXPECT_EQ(comments.json().value(QStringLiteral("parentMessageId")).toInteger(), w.first);
    EXPECT_EQ(idsOf(comments.json().value(QStringLiteral("messages")).toArray(), QStringLiteral("messageId")),
        QList<qint64>({ w.comment }));

    // The number does not fit a 64-bit id, so no request can be made from it and the answer is
    // 400. The room below does exist, but Alice is no member, which the permission gate answers
    // with 500.
    expectError(call(QStringLiteral("GET"), QStringLiteral("rooms/99999999999999999999/messages")), 400,
        QStringLiteral("Cannot create Request"));
    expectError(call(QStringLiteral("GET"), QStringLiteral("rooms/%1/messages").arg(w.othersRoom)), 500,
        QStringLiteral("Cannot create RequestHandler for TextMessagesInRoomRequest"));
}

TEST_F(WebApiContentEndToEndTest, MessagesAndCommentsArePostedMarkedReadAndDeleted)
{
    const World& w = m_world;
    const HttpAnswer posted = postJson(QStringLiteral("rooms/%1/messages").arg(w.sharedRoom), R"({"content":"hello"})");
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    // The answer carries the status and no id, so the new message has to be looked up as the
    // newest of the room.
    EXPECT_EQ(posted.json(), QJsonObject({ { QStringLiteral("httpStatusCode"), 200 } }));
    const QJsonArray newest = messagesOf(w.sharedRoom, QStringLiteral("?direction=back&limit=1"));
    ASSERT_EQ(newest.size(), 1);
    EXPECT_EQ(newest.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("hello"));
    EXPECT_EQ(newest.first().toObject().value(QStringLiteral("userId")).toInteger(), w.alice);

    ASSERT_EQ(postJson(QStringLiteral("messages/%1/comments").arg(w.first), R"({"content":"reply"})").status, 200);
    const HttpAnswer comments = call(QStringLiteral("GET"), QStringLiteral("messages/%1/comments").arg(w.first));
    const QJsonArray commentForms = comments.json().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(commentForms.size(), 2);
    EXPECT_EQ(commentForms.last().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("reply"));

    // Alice reads Bob's message.
    const QJsonArray unread
        = messagesOf(w.sharedRoom).first().toObject().value(QStringLiteral("readTimestamps")).toArray();
    // Alice has already written messages of her own into this room, and that did not mark Bob's as
    // read.
    EXPECT_FALSE(idsOf(unread, QStringLiteral("userId")).contains(w.alice));
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("messages/%1/read").arg(w.first)).status, 200);
    const QJsonArray read
        = messagesOf(w.sharedRoom).first().toObject().value(QStringLiteral("readTimestamps")).toArray();
    // Bob is among the readers without having marked anything: an author counts as a reader of his
    // own message.
    EXPECT_EQ(idsOf(read, QStringLiteral("userId")), QList<qint64>({ w.alice, w.bob }));

    EXPECT_EQ(call(QStringLiteral("DELETE"), QStringLiteral("messages/%1").arg(w.second)).status, 200);
    EXPECT_FALSE(idsOf(messagesOf(w.sharedRoom), QStringLiteral("messageId")).contains(w.second));

    // The two refusals come from different places: the text that is no JSON fails before a request
    // exists, while the well-formed post into a room of others is stopped by the gate.
    expectError(postJson(QStringLiteral("rooms/%1/messages").arg(w.sharedRoom), "not json"), 400,
        QStringLiteral("Cannot create Request"));
    expectError(postJson(QStringLiteral("rooms/%1/messages").arg(w.othersRoom), R"({"content":"x"})"), 500,
        QStringLiteral("Cannot create RequestHandler for CreateTextMessageRequest"));
}

TEST_F(WebApiContentEndToEndTest, MarkingReadIsRefusedLikeDeletingForAMessageTheCallerCannotReach)
{
    const World& w = m_world;
    // Who has read a message, as a member of its room sees it.
    const auto readersOf = [this](qint64 roomId, qint64 textMessageId, const QString& member) {
        // Asked in the name of a member, because Alice cannot list a room she is not in.
        const HttpAnswer page
            = call(QStringLiteral("GET"), QStringLiteral("rooms/%1/messages").arg(roomId), {}, QByteArray(), member);
        EXPECT_EQ(page.status, 200) << page.body.toStdString();
        for (const QJsonValue& message : page.json().value(QStringLiteral("messages")).toArray()) {
            if (message.toObject().value(QStringLiteral("messageId")).toInteger() == textMessageId) {
                return idsOf(
                    message.toObject().value(QStringLiteral("readTimestamps")).toArray(), QStringLiteral("userId"));
            }
        }
        ADD_FAILURE() << "no message " << textMessageId << " in room " << roomId;
        return QList<qint64>();
    };

    // Neither a message that does not exist nor one in a room Alice is not in can be marked:
    // she gets the web API's refusal of a message out of her reach, as deleting it answers.
    for (const qint64 textMessageId : { w.carolsMessage + 1000, w.carolsMessage }) {
        expectError(call(QStringLiteral("POST"), QStringLiteral("messages/%1/read").arg(textMessageId)), 500,
            QStringLiteral("Cannot create RequestHandler for SetTextMessagesReadTimestampsRequest"));
        expectError(call(QStringLiteral("DELETE"), QStringLiteral("messages/%1").arg(textMessageId)), 500,
            QStringLiteral("Cannot create RequestHandler for DeleteTextMessageRequest"));
    }
    // The refusal alone would not show that nothing was written, so Carol looks herself: she, as
    // the author, is still the one reader.
    EXPECT_EQ(readersOf(w.carolsRoom, w.carolsMessage, QStringLiteral("carol")), QList<qint64>({ w.carol }));

    // A member still marks a message of her room.
    EXPECT_EQ(readersOf(w.sharedRoom, w.second, QStringLiteral("bob")), QList<qint64>({ w.alice }));
    const HttpAnswer marked = call(QStringLiteral("POST"), QStringLiteral("messages/%1/read").arg(w.second), {},
        QByteArray(), QStringLiteral("bob"));
    EXPECT_EQ(marked.status, 200) << marked.body.toStdString();
    EXPECT_EQ(marked.json(), QJsonObject({ { QStringLiteral("httpStatusCode"), 200 } }));
    EXPECT_EQ(readersOf(w.sharedRoom, w.second, QStringLiteral("bob")), QList<qint64>({ w.alice, w.bob }));
}

TEST_F(WebApiContentEndToEndTest, FilesSharedIntoTwoRoomsAreVerifiedHeardAndDownloaded)
{
    const World& w = m_world;
    // Logged in before the upload, so that the events sent during it reach this client.
    LoggedInClient bob(m_port, QStringLiteral("bob"), kPassword);
    const QByteArray report = QByteArray("%PDF-1.4 report\n").repeated(1000);
    // The length of 11 is given explicitly because the data begins with a zero byte, at which a C
    // string would end. Repeated 300 times it makes the 3300 bytes that the Content-Range answers
    // below name.
    const QByteArray data = QByteArray("\x00\x01\x02\x03 binary", 11).repeated(300);
    // Sent in upper case and listed in lower case further down: the digits are read as a value and
    // not kept as text.
    const QByteArray reportSha1 = QCryptographicHash::hash(report, QCryptographicHash::Sha1).toHex().toUpper();

    // One body for two rooms, named by repeating roomId. The three files bring a quoted name with
    // a declared checksum, a bare name without one, and a name that contains a backslash and
    // quotes.
    const HttpAnswer shared
        = postMultipart(QStringLiteral("share-files?roomId=%1&roomId=%2").arg(w.sharedRoom).arg(w.privateRoom),
            { jsonPart(R"({"content":"two files"})"),
                filePart("\"report final.pdf\"", report, "\r\nContent-SHA1: " + reportSha1), filePart("data.bin", data),
                filePart(R"(back\slash"q".txt)", "escaped") });
    ASSERT_EQ(shared.status, 200) << shared.body.toStdString();
    EXPECT_EQ(shared.json(), QJsonObject({ { QStringLiteral("httpStatusCode"), 200 } }));

    // Bob's native client heard the server's checksum progress and the attachments getting ready.
    const std::optional<raw_protocol::Message> progress = bob.expect(kAttachmentUploadProgressEvent);
    ASSERT_TRUE(progress);
    EXPECT_GT(raw_protocol::numberItem(*progress, 1), 0);
    int readyUpdates = 0;
    // Three files in two rooms are six attachments, each with its own record. Updates to other
    // states are passed over, and an event that fails to come ends the test through the assertion
    // below.
    while (readyUpdates < 6) {
        const std::optional<raw_protocol::Message> updated = bob.expect(kAttachmentUpdatedEvent);
        ASSERT_TRUE(updated);
        const auto record = raw_protocol::readItems(raw_protocol::byteArrayItem(*updated, 0));
        ASSERT_TRUE(record && record->size() > 3);
        readyUpdates += record->at(3).value.toLongLong() == kReady ? 1 : 0;
    }

    for (const qint64 roomId : { w.sharedRoom, w.privateRoom }) {
        const QJsonArray messages = messagesOf(roomId, QStringLiteral("?direction=back&limit=1"));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("two files"));
        const QJsonArray attachments = messages.first().toObject().value(QStringLiteral("attachments")).toArray();
        ASSERT_EQ(attachments.size(), 3);
        EXPECT_EQ(attachments.at(0).toObject().value(QStringLiteral("fileName")).toString(),
            QStringLiteral("report final.pdf"));
        // The checksum is the same in both rooms, so verifying the copy for the second room found
        // the same bytes.
        EXPECT_EQ(attachments.at(0).toObject().value(QStringLiteral("fileChecksum")).toString(),
            QString::fromLatin1(reportSha1.toLower()));
    }
    // The attachments are listed in the order of the parts, so the indexes 0, 1 and 2 are the
    // report, the data and the escaped name.
    const QJsonArray attachments = attachmentsOfNewest(w.sharedRoom);
    const qint64 reportId = attachments.at(0).toObject().value(QStringLiteral("attachmentId")).toInteger();
    const qint64 dataId = attachments.at(1).toObject().value(QStringLiteral("attachmentId")).toInteger();
    const qint64 escapedId = attachments.at(2).toObject().value(QStringLiteral("attachmentId")).toInteger();

    const HttpAnswer description = call(QStringLiteral("GET"), QStringLiteral("attachments/%1").arg(reportId));
    EXPECT_EQ(description.status, 200);
    EXPECT_EQ(description.json().value(QStringLiteral("fileSize")).toInteger(), report.size());
    EXPECT_EQ(description.json().value(QStringLiteral("attachmentState")).toString(),
        QStringLiteral("ReadyForDownloadFromServerToClient"));

    // To arg() the escape "%20" looks like a placeholder as well, but it replaces the lowest
    // number, here %1, and leaves the escape alone. A second arg() on this string would destroy
    // it.
    const HttpAnswer file
        = call(QStringLiteral("GET"), QStringLiteral("attachments/%1/report%20final.pdf").arg(reportId));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, report);
    EXPECT_EQ(file.header("Content-Type"), "application/pdf");
    EXPECT_EQ(file.header("Content-Length"), QString::number(report.size()));
    EXPECT_EQ(file.header("Cache-Control"), "private, max-age=86400");
    EXPECT_EQ(file.header("Content-Disposition"), "inline; filename=\"report final.pdf\"");
    // Only a file served as application/octet-stream carries an ETag.
    EXPECT_TRUE(file.header("ETag").isNull());

    // An open range runs to the end of the file: all but the first five bytes.
    const HttpAnswer range = call(QStringLiteral("GET"), QStringLiteral("attachments/%1/data.bin").arg(dataId),
        { QStringLiteral("Range: bytes=5-") });
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, data.mid(5));
    EXPECT_EQ(range.header("Content-Type"), "application/octet-stream");
    EXPECT_FALSE(range.header("ETag").isEmpty());
    // Both ends of a range are included, so 100-199 is 100 bytes. An end past the file is cut to
    // its last byte: 3290-99999 yields 3290-3299, ten bytes. Several ranges at once, or one that
    // ends before it begins, are ignored and the whole file is sent with 200.
    const struct {
        QString range;
        int status;
        QString contentRange;
        QByteArray body;
    } ranges[] = {
        { QStringLiteral("bytes=100-199"), 206, QStringLiteral("bytes 100-199/3300"), data.mid(100, 100) },
        { QStringLiteral("bytes=0-0"), 206, QStringLiteral("bytes 0-0/3300"), data.left(1) },
        { QStringLiteral("bytes=3290-99999"), 206, QStringLiteral("bytes 3290-3299/3300"), data.mid(3290) },
        { QStringLiteral("bytes=0-1, 5-6"), 200, QString(), data },
        { QStringLiteral("bytes=9-3"), 200, QString(), data },
    };
    for (const auto& r : ranges) {
        const HttpAnswer answer = call(QStringLiteral("GET"), QStringLiteral("attachments/%1/data.bin").arg(dataId),
            { QStringLiteral("Range: ") + r.range });
        EXPECT_EQ(answer.status, r.status) << r.range.toStdString();
        // For the answers with 200 the header has to be missing, which compares equal to the empty
        // string in the table.
        EXPECT_EQ(answer.header("Content-Range"), r.contentRange) << r.range.toStdString();
        EXPECT_EQ(answer.header("Content-Length"), QString::number(r.body.size())) << r.range.toStdString();
        // Compared inside EXPECT_TRUE, so that a failure prints the size and not thousands of
        // binary bytes.
        EXPECT_TRUE(answer.body == r.body) << r.range.toStdString() << " got " << answer.body.size() << " bytes";
    }

    const HttpAnswer escaped
        = call(QStringLiteral("GET"), QStringLiteral("attachments/%1/back%5Cslash%22q%22.txt").arg(escapedId));
    EXPECT_EQ(escaped.status, 200);
    EXPECT_EQ(escaped.body, "escaped");
    // Inside the quoted name the backslash and both quotes are each preceded by a backslash;
    // unescaped, the first quote would end the name early.
    EXPECT_EQ(escaped.header("Content-Disposition"), R"(inline; filename="back\\slash\"q\".txt")");

    // The name must match exactly, letter case included.
    const HttpAnswer wrongName
        = call(QStringLiteral("GET"), QStringLiteral("attachments/%1/Report%20final.pdf").arg(reportId));
    EXPECT_EQ(wrongName.status, 404);
    EXPECT_EQ(wrongName.json(), QJsonObject({ { QStringLiteral("httpStatusCode"), 404 } }));
}

// A room member's upload must not become a page of the API's origin that runs in another
// member's browser with their session: only passive types are shown inline, every file answer
// forbids script, and no answer lets a browser sniff a type of its own.
TEST_F(WebApiContentEndToEndTest, FilesABrowserWouldRunAreOnlySavedAndNoFileAnswerMayRunScript)
{
    // The type and the disposition are what each file name must lead to. "photo.JPG" shows that
    // the letter case of the extension does not matter, and a name without an extension is served
    // as unknown bytes.
    const struct {
        QString fileName;
        QString contentType;
        QString disposition;
    } cases[] = {
        { "page.html", "text/html", "attachment" },
        { "page.htm", "text/html", "attachment" },
        { "doc.xhtml", "application/xhtml+xml", "attachment" },
        { "pic.svg", "image/svg+xml", "attachment" },
        { "pic.svgz", "image/svg+xml-compressed", "attachment" },
        { "data.xml", "application/xml", "attachment" },
        { "app.js", "application/javascript", "attachment" },
        { "style.css", "text/css", "attachment" },
        { "blob.bin", "application/octet-stream", "attachment" },
        { "no-extension", "application/octet-stream", "attachment" },
        { "photo.JPG", "image/jpeg", "inline" },
        { "shot.png", "image/png", "inline" },
        { "clip.mp4", "video/mp4", "inline" },
        { "song.mp3", "audio/mpeg", "inline" },
        { "report.pdf", "application/pdf", "inline" },
        { "notes.txt", "text/plain", "inline" },
    };
    // All files have this same content, so differing answers can come from the name alone, and a
    // "png" full of script is still announced as a picture.
    const QByteArray script = "<script>fetch('/api/v1/status')</script>";
    QList<Part> parts { jsonPart(R"({"content":"files"})") };
    for (const auto& c : cases) {
        parts.append(filePart(c.fileName.toUtf8(), script));
    }
    const HttpAnswer shared = postMultipart(QStringLiteral("share-files?roomId=%1").arg(m_world.sharedRoom), parts);
    ASSERT_EQ(shared.status, 200) << shared.body.toStdString();
    const QJsonArray attachments = attachmentsOfNewest(m_world.sharedRoom);
    // Fatal, as cases is indexed with positions of this array below.
    ASSERT_EQ(attachments.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        // Position i of the listing belongs to case i because the files were sent as parts in the
        // table's order.
        const auto& c = cases[i];
        SCOPED_TRACE(c.fileName.toStdString());
        const qint64 id = attachments.at(i).toObject().value(QStringLiteral("attachmentId")).toInteger();
        // Bob downloads what Alice has uploaded: the danger lies in another member's browser.
        const HttpAnswer file = call(QStringLiteral("GET"), QStringLiteral("attachments/%1/%2").arg(id).arg(c.fileName),
            {}, {}, QStringLiteral("bob"));
        EXPECT_EQ(file.status, 200);
        EXPECT_EQ(file.body, script);
        EXPECT_EQ(file.header("Content-Type"), c.contentType);
        EXPECT_EQ(file.header("Content-Disposition"), c.disposition + "; filename=\"" + c.fileName + '"');
        EXPECT_EQ(file.header("Content-Security-Policy"), "sandbox");
        EXPECT_EQ(file.header("X-Content-Type-Options"), "nosniff");
    }

    // Pictures come from users as well, so they carry the same headers as attachments.
    const HttpAnswer avatars[] = {
        call(QStringLiteral("GET"), QStringLiteral("users/%1/avatar.jpg").arg(m_world.bob)),
        call(QStringLiteral("GET"), QStringLiteral("rooms/%1/avatar.jpg").arg(m_world.privateRoom)),
    };
    for (const HttpAnswer& avatar : avatars) {
        EXPECT_EQ(avatar.status, 200);
        EXPECT_EQ(avatar.header("Content-Security-Policy"), "sandbox");
        EXPECT_EQ(avatar.header("X-Content-Type-Options"), "nosniff");
    }
    // Every other answer too, JSON, refusal or static.
    for (const HttpAnswer& other : { call(QStringLiteral("GET"), QStringLiteral("status")),
             web_api_test::curl(m_port, QStringLiteral("GET"), QStringLiteral("/api/v1/status")),
             web_api_test::curl(m_port, QStringLiteral("GET"), QStringLiteral("/")),
             web_api_test::curl(m_port, QStringLiteral("GET"), QStringLiteral("/nope.html")) }) {
        // The four answers differ in their status, so all that is asked here is that one arrived;
        // without it the header check would say nothing about the server.
        EXPECT_NE(other.status, 0);
        EXPECT_EQ(other.header("X-Content-Type-Options"), "nosniff") << other.head.toStdString();
    }
}

TEST_F(WebApiContentEndToEndTest, FilesAttachedToAMessageWithAWrongChecksumEndInTheMismatchState)
{
    const World& w = m_world;
    // No JSON part is needed here, since the message exists already. The declared checksum is
    // forty zero digits, the text form of 20 zero bytes, and cannot be that of "wrong".
    const HttpAnswer attached = postMultipart(QStringLiteral("messages/%1/attachments").arg(w.second),
        { filePart("right.txt", "right"), filePart("wrong.txt", "wrong", "\r\nContent-SHA1: " + QByteArray(40, '0')) });
    // The call succeeds in spite of the mismatch, which is told by the attachment's state.
    ASSERT_EQ(attached.status, 200) << attached.body.toStdString();

    // Attachment ids are counted from 1 in a fresh database.
    const QJsonObject right = call(QStringLiteral("GET"), QStringLiteral("attachments/1")).json();
    EXPECT_EQ(right.value(QStringLiteral("fileName")).toString(), QStringLiteral("right.txt"));
    EXPECT_EQ(right.value(QStringLiteral("textMessageId")).toInteger(), w.second);
    EXPECT_EQ(right.value(QStringLiteral("attachmentState")).toString(),
        QStringLiteral("ReadyForDownloadFromServerToClient"));
    const QJsonObject wrong = call(QStringLiteral("GET"), QStringLiteral("attachments/2")).json();
    EXPECT_EQ(wrong.value(QStringLiteral("fileName")).toString(), QStringLiteral("wrong.txt"));
    EXPECT_EQ(wrong.value(QStringLiteral("attachmentState")).toString(),
        QStringLiteral("ChecksumVerificationOnServerSideMismatch"));
    // Only the verified file is listed with its message.
    const QJsonArray listed = messagesOf(w.sharedRoom).last().toObject().value(QStringLiteral("attachments")).toArray();
    EXPECT_EQ(idsOf(listed, QStringLiteral("attachmentId")), QList<qint64>({ 1 }));

    // A stored file that has gone is missing, not an empty download.
    QDirIterator files(m_storageDir + "/attachments", QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        // Removed behind the back of the running server, so the record still says "ready" when the
        // file is asked for.
        ASSERT_TRUE(QFile::remove(files.next()));
    }
    expectError(call(QStringLiteral("GET"), QStringLiteral("attachments/1/right.txt")), 404, QString());
}

TEST_F(WebApiContentEndToEndTest, UploadsThatCannotBeMadeAreRefusedWithTheirReason)
{
    const World& w = m_world;
    const QString share = QStringLiteral("share-files?roomId=%1").arg(w.sharedRoom);
    const Part file = filePart("a.txt", "a");
    const struct {
        const char* name;
        // The calls are made while the table is being built, one after the other, so all of them
        // are over before the first comparison. That none has posted anything is checked once,
        // after the loop.
        HttpAnswer reply;
        int status;
        QString errorText;
    } cases[] = {
        { "no room", postMultipart(QStringLiteral("share-files"), { jsonPart("{}"), file }), 400, "Room ID required" },
        { "room not a number", postMultipart(QStringLiteral("share-files?roomId=x"), { jsonPart("{}"), file }), 400,
            "Room ID required" },
        { "not multipart", postJson(share, R"({"content":"x"})"), 400, "Empty request body" },
        { "no JSON part", postMultipart(share, { file }), 400, "Message part not found" },
        { "JSON part not JSON", postMultipart(share, { jsonPart("{nope"), file }), 400, "JSON Parse Error: " },
        { "room of others",
            postMultipart(QStringLiteral("share-files?rid=%1").arg(w.othersRoom), { jsonPart("{}"), file }), 500,
            "Cannot create RequestHandler for CreateTextMessageRequest" },
        { "attach without file",
            postMultipart(QStringLiteral("messages/%1/attachments").arg(w.first), { jsonPart("{}") }), 400,
            "At least one attachment required" },
        { "attach to no message", postMultipart(QStringLiteral("messages/999/attachments"), { file }), 400,
            "Invalid message ID" },
        // The gate refuses an attachment it does not know.
        { "no such attachment", call(QStringLiteral("GET"), QStringLiteral("attachments/999")), 500,
            "Cannot create RequestHandler for AttachmentsRequest" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The parser's own words follow a fixed beginning.
        const QString errorText = c.reply.json().value(QStringLiteral("errorText")).toString();
        // An expected text that ends in a colon and a space stands for a beginning. If the answer
        // starts with it, the answer's own text is passed on and the comparison holds; otherwise
        // the bare beginning is passed and the failure shows both texts.
        expectError(c.reply, c.status,
            c.errorText.endsWith(QLatin1String(": ")) && errorText.startsWith(c.errorText) ? errorText : c.errorText);
    }
    // Nothing was posted anywhere.
    EXPECT_EQ(messagesOf(w.sharedRoom).size(), 2);
}

// A value past its bound is refused as the native request refuses it, with 400 and the reason,
// before anything is posted; one at its bound is posted.
TEST_F(WebApiContentEndToEndTest, ValuesPastTheirBoundsAreRefusedWithTheirReason)
{
    const World& w = m_world;
    const QString posts = QStringLiteral("rooms/%1/messages").arg(w.sharedRoom);
    const QString share = QStringLiteral("share-files?roomId=%1").arg(w.sharedRoom);
    const QString attach = QStringLiteral("messages/%1/attachments").arg(w.first);
    // A message body whose text has exactly the given number of characters; the JSON around it
    // does not count towards the bound.
    const auto content = [](qsizetype length) {
        return QJsonDocument(QJsonObject { { QStringLiteral("content"), QString(length, QLatin1Char('x')) } })
            .toJson(QJsonDocument::Compact);
    };
    // One character over the bound of 256; the quotes belong to the header's syntax and are not
    // counted.
    const QByteArray longName = '"' + QByteArray(257, 'n') + '"';
    // 65 bytes written as 130 hexadecimal digits: the bound of 64 is on the decoded bytes, not on
    // the digits.
    const QByteArray longChecksum = "\r\nContent-SHA1: " + QByteArray(65, 'a').toHex();
    const QString tooLongText = QStringLiteral("Message text is longer than 65536 characters.");
    const QString tooLongName = QStringLiteral("Attachment file name is longer than 256 characters.");
    const struct {
        const char* name;
        // As in the test before, the requests are sent while the table is built, and the check
        // that nothing was posted follows after the loop.
        HttpAnswer reply;
        QString errorText;
    } cases[] = {
        { "message", postJson(posts, content(65537)), tooLongText },
        { "comment", postJson(QStringLiteral("messages/%1/comments").arg(w.first), content(65537)), tooLongText },
        { "shared text", postMultipart(share, { jsonPart(content(65537)), filePart("a.txt", "a") }), tooLongText },
        { "shared file name", postMultipart(share, { jsonPart("{}"), filePart(longName, "a") }), tooLongName },
        { "attached file name", postMultipart(attach, { filePart(longName, "a") }), tooLongName },
        { "declared checksum", postMultipart(share, { jsonPart("{}"), filePart("a.txt", "a", longChecksum) }),
            QStringLiteral("Content-SHA1 is larger than 64 bytes.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(c.reply, 400, c.errorText);
    }
    EXPECT_EQ(messagesOf(w.sharedRoom).size(), 2);
    // The newest message is still second, which has no files. A file attached to first would not
    // show here.
    EXPECT_EQ(attachmentsOfNewest(w.sharedRoom).size(), 0);

    // Exactly at the bound. Together with the refused 65537 this pins the limit to one value from
    // both sides.
    ASSERT_EQ(postJson(posts, content(65536)).status, 200);
    const QJsonArray newest = messagesOf(w.sharedRoom, QStringLiteral("?direction=back&limit=1"));
    ASSERT_EQ(newest.size(), 1);
    EXPECT_EQ(newest.first().toObject().value(QStringLiteral("text")).toString().size(), 65536);
    // 256 characters between the quotes, the longest name allowed. The empty JSON object also
    // shows that files can be shared without any text.
    ASSERT_EQ(postMultipart(share, { jsonPart("{}"), filePart('"' + QByteArray(256, 'n') + '"', "a") }).status, 200);
    const QJsonArray attachments = attachmentsOfNewest(w.sharedRoom);
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.first().toObject().value(QStringLiteral("fileName")).toString().size(), 256);
}

// A storage error inside a handler, whichever way it answers, is answered: a native request in
// its own response (or with the refusal event where that has no error item), a web call with a
// server error; and the server goes on serving.
TEST_F(WebApiContentEndToEndTest, RequestsThatMeetDamagedStorageAreAnsweredAndTheServerGoesOn)
{
    constexpr quint16 kDeleteTextMessageRequest = 202;
    constexpr quint16 kDeleteTextMessageResponse = 203;
    constexpr quint16 kTextMessagesInRoomRequest = 376;
    constexpr quint16 kTextMessagesInRoomResponse = 377;
    const QString malformed = QStringLiteral("database disk image is malformed");
    // The first server has to be gone before the file is damaged: it could otherwise answer from
    // memory, or write its own pages over the damage.
    m_server.sendSignal(SIGTERM);
    ASSERT_TRUE(m_server.waitForFinished());
    damageTextMessagePages(serverDatabasePath(m_storageDir));
    ServerProcess damaged;
    const quint16 port = web_api_test::startServer(damaged, m_storageDir);
    ASSERT_NE(port, 0) << damaged.output().toStdString();
    // From here on call() reaches the second server. TearDown() still deals with m_server, so this
    // test stops the damaged one itself.
    m_port = port;

    // Both paths have to read the messages table, by room and by parent message.
    for (const QString& path : { QStringLiteral("rooms/%1/messages").arg(m_world.sharedRoom),
             QStringLiteral("messages/%1/comments").arg(m_world.first) }) {
        SCOPED_TRACE(path.toStdString());
        const HttpAnswer answer = call(QStringLiteral("GET"), path);
        // The answer must be complete JSON with a status, not a dropped connection.
        EXPECT_EQ(answer.status, 500) << answer.body.toStdString();
        EXPECT_EQ(answer.json().value(QStringLiteral("httpStatusCode")).toInt(), 500);
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
    }

    LoggedInClient alice(port, QStringLiteral("alice"), kPassword);
    // Deleting has to read the message first and so meets the damage. Its response type has an
    // item for errors, in which the database's own text is expected.
    alice.send(kDeleteTextMessageRequest, alice.request().int64(m_world.second));
    const std::optional<raw_protocol::Message> deleted = alice.expect(kDeleteTextMessageResponse);
    ASSERT_TRUE(deleted);
    // The response repeats the id of the request, so it is certain that this request was answered.
    EXPECT_EQ(raw_protocol::numberItem(*deleted, 0), alice.lastRequestId());
    EXPECT_TRUE(raw_protocol::commonErrorText(*deleted, 1).contains(malformed))
        << raw_protocol::commonErrorText(*deleted, 1).toStdString();
    alice.send(kTextMessagesInRoomRequest,
        alice.request().int64(m_world.sharedRoom).int64(0).int64(0).int32(10).boolean(true));
    // This response type has no item for an error, so the refusal arrives as an event that names
    // the response the client is waiting for.
    const std::optional<QString> refusal = alice.expectRefusal(kTextMessagesInRoomResponse);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->contains(malformed)) << refusal->toStdString();

    EXPECT_TRUE(damaged.isRunning());
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("status")).status, 200);
    // Sent over the same connection that has just had two failures, to show that they did not end
    // it.
    alice.send(raw_protocol::kPingRequest, alice.request().int64(0).int16(0));
    EXPECT_TRUE(alice.expect(raw_protocol::kPingResponse));
    damaged.sendSignal(SIGTERM);
    // Asks only that the process ends; unlike in TearDown(), its exit code is not looked at.
    EXPECT_TRUE(damaged.waitForFinished(120000));
}

TEST_F(WebApiContentEndToEndTest, AvatarsAreThoseOfUsersAndOfThePrivateRoomsOtherMember)
{
    const World& w = m_world;
    const HttpAnswer bobs = call(QStringLiteral("GET"), QStringLiteral("users/%1/avatar.jpg").arg(w.bob));
    EXPECT_EQ(bobs.status, 200);
    EXPECT_EQ(bobs.body, w.bobsThumbnail);
    EXPECT_EQ(bobs.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(bobs.header("Content-Disposition"), "inline; filename=\"avatar.jpg\"");

    // The same private room has a different avatar for each of its members: Alice gets Bob's
    // picture, as its name for her is "bob" too.
    const HttpAnswer room = call(QStringLiteral("GET"), QStringLiteral("rooms/%1/avatar.jpg").arg(w.privateRoom));
    EXPECT_EQ(room.status, 200);
    EXPECT_EQ(room.body, w.bobsThumbnail);
    // Bob sees Alice's picture there, and she has none.
    expectError(call(QStringLiteral("GET"), QStringLiteral("rooms/%1/avatar.jpg").arg(w.privateRoom), {}, {},
                    QStringLiteral("bob")),
        404, QString());
    // The shared room is not a private one and so has no other member to take a picture from.
    expectError(call(QStringLiteral("GET"), QStringLiteral("rooms/%1/avatar.jpg").arg(w.sharedRoom)), 404, QString());
    // A user without a picture has no avatar rather than an empty image, nor has one whose
    // picture is in a format not read.
    expectError(call(QStringLiteral("GET"), QStringLiteral("users/%1/avatar.jpg").arg(w.alice)), 404, QString());
    expectError(call(QStringLiteral("GET"), QStringLiteral("users/%1/avatar.jpg").arg(w.carol)), 404, QString());
}

// A room avatar asked before anything has made the member's thumbnail waits for the picture
// workers rather than failing, cold at the start and again after the member's picture changes.
TEST_F(WebApiContentEndToEndTest, PrivateRoomAvatarAskedFirstWaitsForTheMembersThumbnail)
{
    const World& w = m_world;
    const QString roomAvatar = QStringLiteral("rooms/%1/avatar.jpg").arg(w.privateRoom);
    const QString bobsAvatar = QStringLiteral("users/%1/avatar.jpg").arg(w.bob);
    // The very first call to this server, so no earlier request can have caused the thumbnail to
    // be made.
    HttpAnswer room = call(QStringLiteral("GET"), roomAvatar);
    EXPECT_EQ(room.status, 200) << room.body.toStdString();
    EXPECT_EQ(room.header("Content-Type"), "image/jpeg");
    // The user's avatar is asked for second on purpose; the other way round it would have prepared
    // the thumbnail for the room.
    EXPECT_EQ(room.body, call(QStringLiteral("GET"), bobsAvatar).body);
    expectError(call(QStringLiteral("GET"), roomAvatar, {}, {}, QStringLiteral("bob")), 404, QString());

    constexpr quint16 kSetUserPictureRequest = 176;
    constexpr quint16 kSetUserPictureResponse = 177;
    LoggedInClient bob(m_port, QStringLiteral("bob"), kPassword);
    // Bob replaces his blue picture with a red one through the native protocol, which makes the
    // thumbnail made earlier outdated.
    bob.send(kSetUserPictureRequest, bob.request().int64(w.bob).byteArray(jpegOf(Qt::red)).byteArray({}));
    const std::optional<raw_protocol::Message> stored = bob.expect(kSetUserPictureResponse);
    ASSERT_TRUE(stored);
    // An empty error text means that the picture was stored.
    EXPECT_EQ(raw_protocol::commonErrorText(*stored, 1), QString());
    room = call(QStringLiteral("GET"), roomAvatar);
    EXPECT_EQ(room.status, 200) << room.body.toStdString();
    // Needed beside the comparison below, which would also hold if both calls went on serving the
    // old thumbnail.
    EXPECT_NE(room.body, w.bobsThumbnail);
    EXPECT_EQ(room.body, call(QStringLiteral("GET"), bobsAvatar).body);
}

// Clients that leave before their answers, for every kind of call answered later, many at once
// and pipelined behind an answer after which the server closes: their answers go nowhere, the
// server serves on and keeps no spooled part.
TEST_F(WebApiContentEndToEndTest, AnswersOfAbandonedCallsGoNowhereAndTheServerServesOn)
{
    const World& w = m_world;
    // Gives the abandoned downloads a file to fetch, and has to be complete before they start.
    ASSERT_EQ(postMultipart(QStringLiteral("share-files?roomId=%1").arg(w.sharedRoom),
                  { jsonPart(R"({"content":"to download"})"), filePart("d.bin", QByteArray(65536, 'd')) })
                  .status,
        200);
    const QJsonArray shared = attachmentsOfNewest(w.sharedRoom);
    ASSERT_EQ(shared.size(), 1);
    const qint64 attachmentId = shared.first().toObject().value(QStringLiteral("attachmentId")).toInteger();

    const QStringList alice { credentialsOf(QStringLiteral("alice")) };
    // Built by hand instead of by curl, because the test needs the plain bytes to cut them short
    // and to chain them.
    const QByteArray upload = rawRequest("POST", QStringLiteral("/api/v1/share-files?roomId=%1").arg(w.sharedRoom),
        alice + QStringList { kMultipartContentType },
        multipartBody({ jsonPart(R"({"content":"left"})"), filePart("a.bin", QByteArray(131072, 'a')) }));
    const QByteArray rooms = rawRequest("GET", QStringLiteral("/api/v1/rooms"), alice);
    const QByteArray messages = rawRequest("GET", QStringLiteral("/api/v1/rooms/%1/messages").arg(w.sharedRoom), alice);
    // Four requests in one write. The first asks for the connection to be closed, so the three
    // behind it arrive on a connection that ends after one answer.
    const QByteArray pipelined = rawRequest("GET", QStringLiteral("/api/v1/rooms"),
                                     alice + QStringList { QStringLiteral("Connection: close") })
        + messages + upload + rooms;
    // Among them is an upload cut in the middle of its body: its declared length is never reached,
    // so the server is left with an unfinished part.
    const QList<QByteArray> kinds {
        upload,
        upload.left(upload.size() / 2),
        rawRequest("GET", QStringLiteral("/api/v1/attachments/%1/d.bin").arg(attachmentId), alice),
        rooms,
        messages,
        rawRequest(
            "POST", QStringLiteral("/api/v1/rooms/%1/messages").arg(w.sharedRoom), alice, R"({"content":"left"})"),
        // The first asks to close: the server closes the connection after its answer.
        pipelined,
    };
    constexpr int kBursts = 3;
    // Seven kinds with four connections each are 28 at a time. Connection i sends kind i / 4:
    // numbers 0 to 3 the whole upload, numbers 24 to 27 the pipelined requests.
    constexpr int kConnectionsPerKind = 4;
    for (int burst = 0; burst < kBursts; ++burst) {
        SCOPED_TRACE(burst);
        std::vector<std::unique_ptr<web_api_test::RawHttpsConnection>> connections;
        // All connections are opened before the first one writes, so their requests reach the
        // server close together.
        for (qsizetype i = 0; i < kinds.size() * kConnectionsPerKind; ++i) {
            connections.push_back(std::make_unique<web_api_test::RawHttpsConnection>(m_port));
        }
        for (size_t i = 0; i < connections.size(); ++i) {
            ASSERT_TRUE(connections[i]->waitForEncrypted());
            connections[i]->write(kinds.at(qsizetype(i) / kConnectionsPerKind));
        }
        for (size_t i = 0; i < connections.size(); ++i) {
            // The bytes have to be out before the client goes;
            // ConnectionsLeftAsTheirRequestWasSentAreFreed covers leaving without this wait.
            ASSERT_TRUE(connections[i]->waitForWritten());
            // The pipelined connections are not left by the client: here it is the server that has
            // to close, and the wait below fails if it does not.
            if (kinds.at(qsizetype(i) / kConnectionsPerKind) != pipelined) {
                connections[i]->leave();
            }
        }
        for (const auto& connection : connections) {
            ASSERT_TRUE(connection->waitForClosed(60000));
        }
    }
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("status")).status, 200) << m_server.output().toStdString();
    // The uploads left whole go on to their end before their parts go; those cut off lose them at once.
    EXPECT_TRUE(runUntil([this] { return spooledParts().isEmpty(); }, 60000)) << spooledParts().join(' ').toStdString();
}

// A client that sends its first bytes and leaves at once may be gone before its socket reaches the
// web API, when no one hears it go. Its connection is freed all the same, whatever those bytes
// begin: under the sanitizers the server's clean exit at the end shows that none is left behind.
TEST_F(WebApiContentEndToEndTest, ConnectionsLeftAsTheirRequestWasSentAreFreed)
{
    const QList<QByteArray> firstBytes {
        rawRequest("GET", QStringLiteral("/api/v1/status"),
            { credentialsOf(QStringLiteral("alice")), QStringLiteral("Connection: keep-alive") }),
        rawRequest("GET", QStringLiteral("/api/v1/events"),
            { QStringLiteral("Upgrade: websocket"), QStringLiteral("Connection: Upgrade"),
                QStringLiteral("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="),
                QStringLiteral("Sec-WebSocket-Version: 13") }),
        // Too short to tell a web request from the events channel's handshake.
        "GET /api",
    };
    constexpr int kConnectionsPerKind = 10;
    std::vector<std::unique_ptr<web_api_test::RawHttpsConnection>> connections;
    for (int i = 0; i < firstBytes.size() * kConnectionsPerKind; ++i) {
        connections.push_back(std::make_unique<web_api_test::RawHttpsConnection>(m_port));
        ASSERT_TRUE(connections.back()->waitForEncrypted());
        // There is no wait between writing and leaving, so the client may already be gone when the
        // server gets to the connection.
        connections.back()->write(firstBytes.at(i / kConnectionsPerKind));
        connections.back()->leave();
    }
    // Checked after all thirty have been left, so the server has to deal with them side by side.
    for (const auto& connection : connections) {
        ASSERT_TRUE(connection->waitForClosed());
    }
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("status")).status, 200) << m_server.output().toStdString();
}

// What the headers alone refuse is answered at once and the connection closed: the body is
// neither waited for nor read, so a client that only declares one costs the server nothing.
TEST_F(WebApiContentEndToEndTest, RequestsRefusedByTheirHeadersAreAnsweredBeforeTheirBodies)
{
    const World& w = m_world;
    const QString alice = credentialsOf(QStringLiteral("alice"));
    const QString json = QStringLiteral("Content-Type: application/json");
    const QString messages = QStringLiteral("/api/v1/rooms/%1/messages").arg(w.sharedRoom);
    const QString share = QStringLiteral("/api/v1/share-files?roomId=%1").arg(w.sharedRoom);
    const QString noCredentials
        = QStringLiteral("The Authorization HTTP-header or PelgarUserSessionId cookie expected");
    const QString loginTooLarge = QStringLiteral("Request body too large: at most 65536 bytes");
    const QString callTooLarge = QStringLiteral("Request body too large: at most 1048576 bytes");
    const struct {
        const char* name;
        // The raw requests are built without a body, so the lengths declared in their headers are
        // promises that are not kept. A server that waited for the body would not answer, and the
        // wait for the closing would fail.
        QByteArray head;
        // Credentials are judged first: without them the 200 MiB message gets 400 and not 413. The
        // bounds are exceeded by a single byte, 65537 and 1048577, and a multipart type is refused
        // with 413 where no upload is taken, even with no length declared.
        int status;
        QString errorText;
    } cases[] = {
        { "message without credentials",
            rawRequest("POST", messages, { json, QStringLiteral("Content-Length: 209715200") }), 400, noCredentials },
        { "upload without credentials",
            rawRequest("POST", share, { kMultipartContentType, QStringLiteral("Content-Length: 524288000") }), 400,
            noCredentials },
        { "message with an unknown bearer",
            rawRequest("POST", messages,
                { QStringLiteral("Authorization: Bearer 0badc0de"), json,
                    QStringLiteral("Content-Length: 209715200") }),
            401, QStringLiteral("Wrong Bearer, please renew Web API Access Token") },
        { "upload with a wrong password",
            rawRequest("POST", share,
                { QStringLiteral("Authorization: Basic ") + QString::fromLatin1(QByteArray("alice:wrong").toBase64()),
                    kMultipartContentType }),
            401, QStringLiteral("Invalid password") },
        { "login over its bound",
            rawRequest("POST", QStringLiteral("/api/v1/login"), { json, QStringLiteral("Content-Length: 65537") }), 413,
            loginTooLarge },
        { "login as an upload", rawRequest("POST", QStringLiteral("/api/v1/login"), { kMultipartContentType }), 413,
            loginTooLarge },
        { "message over its bound",
            rawRequest("POST", messages, { alice, json, QStringLiteral("Content-Length: 1048577") }), 413,
            callTooLarge },
        { "comment over its bound",
            rawRequest("POST", QStringLiteral("/api/v1/messages/%1/comments").arg(w.first),
                { alice, json, QStringLiteral("Content-Length: 1048577") }),
            413, callTooLarge },
        { "upload to a call that takes none", rawRequest("POST", messages, { alice, kMultipartContentType }), 413,
            callTooLarge },
    };
    // Taken before the connections are opened, so that their own cost counts towards the growth
    // measured at the end.
    const qint64 memoryBefore = m_server.memoryFigure("VmRSS");
    std::vector<std::unique_ptr<web_api_test::RawHttpsConnection>> connections;
    for (const auto& c : cases) {
        connections.push_back(std::make_unique<web_api_test::RawHttpsConnection>(m_port));
        ASSERT_TRUE(connections.back()->waitForEncrypted());
        connections.back()->write(c.head);
    }
    for (size_t i = 0; i < connections.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The server has to close by itself. Waiting for that also makes certain that the answer
        // has been received in full before it is parsed.
        EXPECT_TRUE(connections[i]->waitForClosed()) << connections[i]->received().toStdString();
        // Connection i carried case i, as both loops go through the table in the same order.
        expectError(HttpAnswer::fromBytes(connections[i]->received()), cases[i].status, cases[i].errorText);
    }
    EXPECT_TRUE(spooledParts().isEmpty());
    // The lengths declared add up to some 900 MiB, so even one of the large bodies being reserved
    // in memory would go past this limit.
    EXPECT_LT(m_server.memoryFigure("VmRSS") - memoryBefore, 16 * 1024 * 1024);
    EXPECT_EQ(messagesOf(w.sharedRoom).size(), 2);
}

TEST_F(WebApiContentEndToEndTest, BodiesWithinTheBoundOfTheirCallAreTaken)
{
    const World& w = m_world;
    // Fills the JSON up with spaces to exactly the given size. Space after a JSON value is
    // allowed, so the content stays valid; the size must not be smaller than the JSON itself.
    const auto padded = [](QByteArray json, qsizetype size) { return json + QByteArray(size - json.size(), ' '); };
    // Exactly at the bound for a login: one byte more is refused in the test above. No credentials
    // header is sent, as they are in the body.
    const HttpAnswer login = web_api_test::curl(m_port, QStringLiteral("POST"), QStringLiteral("/api/v1/login"), {},
        padded(R"({"userName":"alice","password":"Secret-1"})", 65536));
    EXPECT_EQ(login.status, 200) << login.body.toStdString();
    // 1048576 bytes, the largest body that a JSON call takes. The bound on the text does not come
    // into it, because the padding lies outside the string.
    const HttpAnswer posted = postJson(
        QStringLiteral("rooms/%1/messages").arg(w.sharedRoom), padded(R"({"content":"a full megabyte"})", 1048576));
    EXPECT_EQ(posted.status, 200) << posted.body.toStdString();
    // An upload is bounded by what the server may spool, not by the bound of the calls.
    const QByteArray file = QByteArray("large\n").repeated(400000);
    // The file has 2400000 bytes, six times 400000, which is more than twice the bound of the JSON
    // calls.
    const HttpAnswer uploaded = postMultipart(QStringLiteral("share-files?roomId=%1").arg(w.sharedRoom),
        { jsonPart(R"({"content":"a large file"})"), filePart("large.txt", file) });
    EXPECT_EQ(uploaded.status, 200) << uploaded.body.toStdString();
    const QJsonArray newest = messagesOf(w.sharedRoom, QStringLiteral("?direction=back&limit=2"));
    ASSERT_EQ(newest.size(), 2);
    // Reading backwards picks the two newest messages but still lists them in their order of
    // posting, so the message posted first is at index 0.
    EXPECT_EQ(newest.at(0).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("a full megabyte"));
    EXPECT_EQ(newest.at(1).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("a large file"));
    EXPECT_EQ(attachmentsOfNewest(w.sharedRoom).first().toObject().value(QStringLiteral("fileSize")).toInteger(),
        file.size());
}

} // namespace web_api_content_end_to_end
