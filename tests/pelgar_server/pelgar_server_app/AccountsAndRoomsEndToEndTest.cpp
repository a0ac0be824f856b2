// Accounts, rooms, pictures, the user import and session administration against the real
// executable, spoken by the raw client from the byte forms: what the requester is answered and
// what another logged-in client receives, and what a session may still do once its user has
// been blocked or given a new password.
#include "Engine.h"
#include "EventLoopWait.h"
#include "PictureBombs.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserEngine.h"
#include "UserPicture.h"
#include "UserPictureEngine.h"
#include "UserPictureProperties.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <ostream>
#include <utility>

namespace accounts_and_rooms_end_to_end_test {

using namespace raw_protocol;

constexpr quint16 kUserPicturesChecksumRequest = 17;
constexpr quint16 kUserPicturesChecksumResponse = 18;
constexpr quint16 kDataSyncRequiredEvent = 69;
constexpr quint16 kCreateUserRequest = 90;
constexpr quint16 kCreateUserResponse = 91;
constexpr quint16 kSetUserPasswordRequest = 107;
constexpr quint16 kSetUserPasswordResponse = 108;
constexpr quint16 kUserPictureChangedEvent = 132;
constexpr quint16 kLatestTextMessagesInRoomRequest = 167;
constexpr quint16 kLatestTextMessagesInRoomResponse = 168;
constexpr quint16 kSetUserPictureRequest = 176;
constexpr quint16 kSetUserPictureResponse = 177;
constexpr quint16 kSetUserStatusRequest = 178;
constexpr quint16 kSetUserStatusResponse = 179;
constexpr quint16 kCreatePublicRoomRequest = 180;
constexpr quint16 kCreatePublicRoomResponse = 181;
constexpr quint16 kDeleteRoomRequest = 182;
constexpr quint16 kDeleteRoomResponse = 183;
constexpr quint16 kRenamePublicRoomRequest = 184;
constexpr quint16 kRenamePublicRoomResponse = 185;
constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr quint16 kSearchUserRequest = 206;
constexpr quint16 kSearchUserResponse = 207;
constexpr quint16 kUserThumbnailsRequest = 208;
constexpr quint16 kUserThumbnailsResponse = 209;
constexpr quint16 kAddUserToPublicRoomRequest = 225;
constexpr quint16 kAddUserToPublicRoomResponse = 226;
constexpr quint16 kUserSessionInfosRequest = 286;
constexpr quint16 kUserSessionInfosResponse = 287;
constexpr quint16 kDeleteUserSessionRequest = 288;
constexpr quint16 kDeleteUserSessionResponse = 289;
constexpr quint16 kImportUsersRequest = 362;
constexpr quint16 kImportUsersResponse = 363;

const QString kPassword = QStringLiteral("Secret-1");

// An administrator and Alice, and push notifications switched off, written before the server
// first opens the database.
void prepareStorage(const QString& storageDir)
{
    prepareServerStorage(storageDir, [&](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const auto& [userName, isAdmin] :
            { std::pair(QStringLiteral("admin"), true), std::pair(QStringLiteral("alice"), false) }) {
            engine.userEngine()->createUser(User(engine.userEngine()->nextUserId(), userName,
                User::passwordHashFromPassword(kPassword), UserStatus::Active, isAdmin, UserProperties(), now, now));
        }
    });
}

// A logged-in connection; its requests carry ids counted from 1.
struct Peer {
    Peer(quint16 port, const QString& userName)
        : client(port)
    {
        handshake(client, ++requestId, port);
        const LoginAnswer answer = login(client, ++requestId, userName, kPassword);
        EXPECT_EQ(answer.status, 0) << userName.toStdString();
        userId = answer.userId;
    }

    // The answer of the last request; an error event ends the wait too and fails.
    std::optional<Message> answer(quint16 type, int timeoutMs = kGenerousWaitMs)
    {
        std::optional<Message> message = client.waitForFirstOf({ type, kServerErrorEvent }, timeoutMs);
        if (!message || message->type != type) {
            ADD_FAILURE() << "no answer of type " << type << ": "
                          << (message ? message->items.value(0).value.toString().toStdString() : "nothing");
            return std::nullopt;
        }
        EXPECT_EQ(numberItem(*message, 0), requestId);
        return message;
    }

    Client client;
    qint64 userId = 0;
    qint32 requestId = 0;
};

// The body of a request: its id first.
Items body(Peer& peer)
{
    return Items().int32(++peer.requestId);
}

// The keyed profile form with only the first name.
QByteArray profileWithFirstName(const QString& firstName)
{
    return Items().int16(2).byteArray(Items().string(firstName).bytes()).bytes();
}

QString sha1Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QByteArray pngImage()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The items of a record carried in one ByteArray item, checked against the expected layout.
QList<Item> recordItems(const QByteArray& bytes, const QList<int>& layout)
{
    const std::optional<QList<Item>> items = readItems(bytes);
    if (!items || itemTypes(*items) != layout) {
        ADD_FAILURE() << "unexpected record " << bytes.toHex().toStdString();
        return {};
    }
    return *items;
}

const QList<int> kUserLayout
    = { kItemInt64, kItemString, kItemString, kItemInt8, kItemBool, kItemByteArray, kItemInt64, kItemInt64 };

class AccountsAndRoomsEndToEndTest : public ::testing::Test {
protected:
    virtual void prepare(const QString& storageDir) { prepareStorage(storageDir); }

    void SetUp() override
    {
        m_storageDir = test_support::makeScratchDir(QStringLiteral("accounts")) + "/storage";
        prepare(m_storageDir);
        ASSERT_FALSE(HasFailure());
        m_port = m_server.startListening(m_storageDir);
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
    }

    QString m_storageDir;
    ServerProcess m_server;
    quint16 m_port = 0;
};

TEST_F(AccountsAndRoomsEndToEndTest, AccountsRoomsPicturesAndTheImportReachTheRequesterAndTheOtherClients)
{
    Peer admin(m_port, QStringLiteral("admin"));
    Peer alice(m_port, QStringLiteral("alice"));
    ASSERT_FALSE(HasFailure()) << m_server.output().toStdString();

    // A new account: active, no administrator, its hash and profile as stored.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    admin.client.send(kCreateUserRequest,
        body(admin)
            .string(QStringLiteral("carol"))
            .string(QStringLiteral("Carol-Pass-1"))
            .byteArray(profileWithFirstName(QStringLiteral("Carol"))));
    std::optional<Message> answer = admin.answer(kCreateUserResponse);
    ASSERT_TRUE(answer);
    ASSERT_EQ(itemTypes(*answer), QList<int>({ kItemInt32, kItemByteArray, kItemByteArray }));
    EXPECT_EQ(commonErrorText(*answer, 1), QString());
    const QList<Item> carol = recordItems(byteArrayItem(*answer, 2), kUserLayout);
    ASSERT_EQ(carol.size(), 8);
    const qint64 carolId = carol.at(0).value.toLongLong();
    EXPECT_EQ(carol.at(1).value.toString(), QStringLiteral("carol"));
    EXPECT_EQ(carol.at(2).value.toString(), sha1Hex(QStringLiteral("Carol-Pass-1")));
    EXPECT_EQ(carol.at(3).value.toLongLong(), 0);
    EXPECT_EQ(carol.at(4).value.toLongLong(), 0);
    // The whole keyed profile comes back; its first name is the one sent.
    EXPECT_TRUE(carol.at(5).value.toByteArray().contains(profileWithFirstName(QStringLiteral("Carol"))));
    EXPECT_GE(carol.at(6).value.toLongLong(), before);

    admin.client.send(kCreateUserRequest,
        body(admin).string(QStringLiteral("carol")).string(QStringLiteral("Carol-Pass-1")).byteArray({}));
    answer = admin.answer(kCreateUserResponse);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(commonErrorText(*answer, 1).isEmpty());
    EXPECT_TRUE(byteArrayItem(*answer, 2).isEmpty()) << "a null user";

    // A wrong current password, refused in its words with the account's id.
    alice.client.send(kSetUserPasswordRequest,
        body(alice).int64(alice.userId).string(QStringLiteral("wrong")).string(QStringLiteral("New-Pass-2")));
    answer = alice.answer(kSetUserPasswordResponse);
    ASSERT_TRUE(answer);
    ASSERT_EQ(itemTypes(*answer), QList<int>({ kItemInt32, kItemByteArray, kItemInt64 }));
    EXPECT_EQ(commonErrorText(*answer, 1),
        QStringLiteral("Provided current password and real current password do not match."));
    EXPECT_EQ(numberItem(*answer, 2), alice.userId);

    // A search never shows a password hash.
    alice.client.send(kSearchUserRequest, body(alice).string(QStringLiteral(" CAR ")));
    answer = alice.answer(kSearchUserResponse);
    ASSERT_TRUE(answer);
    ASSERT_EQ(itemTypes(*answer), QList<int>({ kItemInt32, kItemByteArray }));
    const std::optional<QList<Item>> found = readItems(byteArrayItem(*answer, 1));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    const QList<Item> foundCarol = recordItems(found->first().value.toByteArray(), kUserLayout);
    ASSERT_EQ(foundCarol.size(), 8);
    EXPECT_EQ(foundCarol.at(0).value.toLongLong(), carolId);
    EXPECT_EQ(foundCarol.at(2).value.toString(), QString());

    // A public room; Alice added to it and the room renamed: she hears of both.
    admin.client.send(kCreatePublicRoomRequest, body(admin).string(QStringLiteral("  Ops  ")));
    answer = admin.answer(kCreatePublicRoomResponse);
    ASSERT_TRUE(answer);
    ASSERT_EQ(itemTypes(*answer), QList<int>({ kItemInt32, kItemByteArray, kItemInt64 }));
    EXPECT_EQ(commonErrorText(*answer, 1), QString());
    const qint64 roomId = numberItem(*answer, 2);
    EXPECT_GT(roomId, 0);
    admin.client.send(kAddUserToPublicRoomRequest, body(admin).int64(alice.userId).int64(roomId));
    answer = admin.answer(kAddUserToPublicRoomResponse);
    ASSERT_TRUE(answer);
    EXPECT_EQ(commonErrorText(*answer, 1), QString());
    ASSERT_TRUE(alice.client.waitFor(kDataSyncRequiredEvent));
    admin.client.send(kRenamePublicRoomRequest, body(admin).int64(roomId).string(QStringLiteral("Ops 2")));
    answer = admin.answer(kRenamePublicRoomResponse);
    ASSERT_TRUE(answer);
    EXPECT_EQ(commonErrorText(*answer, 1), QString());
    ASSERT_TRUE(alice.client.waitFor(kDataSyncRequiredEvent));

    // Alice's picture reaches the administrator as it was sent; its thumbnail is a 64 x 64 JPEG.
    const QByteArray image = pngImage();
    alice.client.send(kSetUserPictureRequest, body(alice).int64(alice.userId).byteArray(image).byteArray({}));
    answer = alice.answer(kSetUserPictureResponse);
    ASSERT_TRUE(answer);
    EXPECT_EQ(commonErrorText(*answer, 1), QString());
    const std::optional<Message> pictureEvent = admin.client.waitFor(kUserPictureChangedEvent);
    ASSERT_TRUE(pictureEvent);
    const QList<Item> picture = recordItems(
        byteArrayItem(*pictureEvent, 0), { kItemInt64, kItemByteArray, kItemByteArray, kItemInt64, kItemInt64 });
    ASSERT_EQ(picture.size(), 5);
    EXPECT_EQ(picture.at(0).value.toLongLong(), alice.userId);
    EXPECT_EQ(picture.at(1).value.toByteArray(), image);
    admin.client.send(kUserThumbnailsRequest, body(admin).int64List({ alice.userId, carolId }));
    answer = admin.answer(kUserThumbnailsResponse);
    ASSERT_TRUE(answer);
    ASSERT_EQ(itemTypes(*answer),
        QList<int>({ kItemInt32, kItemInt32, kItemInt64, kItemByteArray, kItemInt64, kItemByteArray }));
    EXPECT_EQ(numberItem(*answer, 1), 2);
    EXPECT_EQ(numberItem(*answer, 2), alice.userId);
    EXPECT_EQ(QImage::fromData(byteArrayItem(*answer, 3), "JPEG").size(), QSize(64, 64));
    EXPECT_EQ(numberItem(*answer, 4), carolId);
    EXPECT_TRUE(byteArrayItem(*answer, 5).isEmpty());

    // An import: Dave joins the room, and Alice's client is told once to read everything again.
    while (alice.client.hasReceived(kDataSyncRequiredEvent)) {
        alice.client.waitFor(kDataSyncRequiredEvent);
    }
    const QByteArray dave = Items()
                                .string(QStringLiteral("Dave"))
                                .string(QStringLiteral(" ") + kPassword)
                                .int8(0)
                                .boolean(false)
                                .byteArray({})
                                .int64List({ roomId })
                                .int64List({})
                                .bytes();
    admin.client.send(kImportUsersRequest, body(admin).byteArray(Items().byteArray(dave).bytes()));
    answer = admin.answer(kImportUsersResponse);
    ASSERT_TRUE(answer);
    ASSERT_EQ(itemTypes(*answer), QList<int>({ kItemInt32, kItemByteArray }));
    EXPECT_EQ(commonErrorText(*answer, 1), QString());
    ASSERT_TRUE(alice.client.waitFor(kDataSyncRequiredEvent));
    alice.client.send(kPingRequest, Items().int32(++alice.requestId).int64(1).int16(0));
    ASSERT_TRUE(alice.client.waitFor(kPingResponse));
    EXPECT_FALSE(alice.client.hasReceived(kDataSyncRequiredEvent)) << "one notice, no event per change";
    // Stored with the name's capitals, and the password without the blanks around it.
    Peer daveSession(m_port, QStringLiteral("Dave"));
    EXPECT_GT(daveSession.userId, carolId);

    admin.client.send(kDeleteRoomRequest, body(admin).int64(roomId));
    answer = admin.answer(kDeleteRoomResponse);
    ASSERT_TRUE(answer);
    EXPECT_EQ(commonErrorText(*answer, 1), QString());
    ASSERT_TRUE(alice.client.waitFor(kDataSyncRequiredEvent));
}

TEST_F(AccountsAndRoomsEndToEndTest, AUserSeesItsSessionAndAnAdministratorEndsIt)
{
    Peer admin(m_port, QStringLiteral("admin"));
    Peer alice(m_port, QStringLiteral("alice"));
    ASSERT_FALSE(HasFailure()) << m_server.output().toStdString();

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    alice.client.send(kUserSessionInfosRequest, body(alice).int64(alice.userId));
    const std::optional<Message> sessions = alice.answer(kUserSessionInfosResponse);
    ASSERT_TRUE(sessions);
    ASSERT_EQ(itemTypes(*sessions), QList<int>({ kItemInt32, kItemByteArray, kItemInt64, kItemByteArray }));
    EXPECT_EQ(commonErrorText(*sessions, 1), QString());
    EXPECT_EQ(numberItem(*sessions, 2), alice.userId);
    const std::optional<QList<Item>> list = readItems(byteArrayItem(*sessions, 3));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1);
    // The hash, the creation time, the IPv4 address 127.0.0.1 (UInt32) and the Windows client.
    const QByteArray record = list->first().value.toByteArray();
    ASSERT_EQ(record.size(), 37) << record.toHex().toStdString();
    EXPECT_EQ(record.left(5).toHex(), QByteArray("1810000000"));
    const QByteArray hash = record.mid(5, 16);
    EXPECT_EQ(record.at(21), char(8));
    const qint64 created = qFromLittleEndian<qint64>(record.constData() + 22);
    EXPECT_GT(created, 0);
    EXPECT_LE(created, before);
    EXPECT_EQ(record.mid(30).toHex(), QByteArray("070100007f0201"));

    // A hash of no live session ends nothing.
    alice.client.send(kDeleteUserSessionRequest, body(alice).byteArray(QByteArray(16, 'x')));
    std::optional<Message> answer = alice.answer(kDeleteUserSessionResponse);
    ASSERT_TRUE(answer);
    EXPECT_EQ(commonErrorText(*answer, 1), QString()) << "an unknown hash is no error";

    admin.client.send(kDeleteUserSessionRequest, body(admin).byteArray(hash));
    answer = admin.answer(kDeleteUserSessionResponse);
    ASSERT_TRUE(answer);
    ASSERT_EQ(itemTypes(*answer), QList<int>({ kItemInt32, kItemByteArray }));
    EXPECT_EQ(commonErrorText(*answer, 1), QString());
    EXPECT_TRUE(alice.client.waitForDisconnected());
}

// A users-to-rooms chart as a client keeps it: the raw forms of its users, rooms and
// memberships, and the checksum it computes of them to send with its next request.
struct KeptChart {
    qint64 targetUserId = 0;
    QByteArray users;
    QByteArray rooms;
    QList<QByteArray> relations;
    QByteArray checksum;

    // The server's "unchanged": a chart of nobody.
    bool isUnchanged() const { return targetUserId == 0 && users.isEmpty() && rooms.isEmpty() && relations.isEmpty(); }
    QList<qint64> userIds() const
    {
        QList<qint64> ids;
        for (qsizetype at = 0; at + 16 <= users.size(); at += 16) {
            ids.append(qFromLittleEndian<qint64>(users.constData() + at));
        }
        return ids;
    }
    bool operator==(const KeptChart& other) const
    {
        return targetUserId == other.targetUserId && users == other.users && rooms == other.rooms
            && relations == other.relations && checksum == other.checksum;
    }
};

std::ostream& operator<<(std::ostream& out, const KeptChart& chart)
{
    return out << "chart of " << chart.targetUserId << ", users " << chart.users.toHex().toStdString() << ", rooms "
               << chart.rooms.toHex().toStdString() << ", " << chart.relations.size() << " memberships";
}

// Asks for the chart with the checksum of the one held; the chart read from the answer's bytes,
// its checksum as a client computes it: SHA-1 of the null flag, the target user, the raw user and
// room records, and each membership's user, room and property bytes.
std::optional<KeptChart> askChart(Peer& peer, const QByteArray& heldChecksum)
{
    constexpr quint16 kUsersToRoomsChartRequest = 92;
    constexpr quint16 kUsersToRoomsChartResponse = 93;
    peer.client.send(kUsersToRoomsChartRequest, body(peer).byteArray(heldChecksum));
    const std::optional<Message> answer = peer.answer(kUsersToRoomsChartResponse);
    if (!answer || itemTypes(*answer) != QList<int>({ kItemInt32, kItemByteArray })) {
        ADD_FAILURE() << "no chart";
        return std::nullopt;
    }
    const QList<Item> items
        = recordItems(byteArrayItem(*answer, 1), { kItemInt64, kItemByteArray, kItemByteArray, kItemByteArray });
    if (items.size() != 4) {
        return std::nullopt;
    }
    KeptChart chart;
    chart.targetUserId = items.at(0).value.toLongLong();
    chart.users = items.at(1).value.toByteArray();
    chart.rooms = items.at(2).value.toByteArray();
    const auto le64 = [](qint64 value) {
        QByteArray bytes(8, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    QByteArray hashed(1, '\0');
    hashed.append(le64(chart.targetUserId));
    hashed.append(chart.users);
    hashed.append(chart.rooms);
    const std::optional<QList<Item>> relations = readItems(items.at(3).value.toByteArray());
    if (!relations) {
        ADD_FAILURE() << "unreadable memberships";
        return std::nullopt;
    }
    for (const Item& relation : *relations) {
        const QList<Item> fields
            = recordItems(relation.value.toByteArray(), { kItemInt64, kItemInt64, kItemByteArray });
        if (fields.size() != 3) {
            return std::nullopt;
        }
        chart.relations.append(relation.value.toByteArray());
        hashed.append(le64(fields.at(0).value.toLongLong()));
        hashed.append(le64(fields.at(1).value.toLongLong()));
        hashed.append(fields.at(2).value.toByteArray());
    }
    chart.checksum = QCryptographicHash::hash(hashed, QCryptographicHash::Sha1);
    return chart;
}

// The user names a web client's GET /api/v1/users lists, through curl with Basic credentials.
QStringList webUserNames(quint16 port, const QString& userName)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        { "-sk", "-u", userName + ":" + kPassword, QStringLiteral("https://127.0.0.1:%1/api/v1/users").arg(port) });
    if (!curl.waitForFinished(60000)) {
        ADD_FAILURE() << "curl did not end";
        return {};
    }
    QStringList names;
    const QJsonArray users = QJsonDocument::fromJson(curl.readAllStandardOutput()).object().value("users").toArray();
    for (const QJsonValue& user : users) {
        names.append(user.toObject().value("userName").toString());
    }
    names.sort();
    return names;
}

// The members of a room hold their charts when an administrator imports a user into it: told to
// read again, each asks with the checksum it holds and is given the chart that the server,
// restarted, gives a client that holds none; the administrator's holds both imported users, and
// a member's web list of users the one imported into her room.
TEST_F(AccountsAndRoomsEndToEndTest, AnImportReachesTheChartsThatTheMembersOfItsRoomsHold)
{
    QHash<QString, KeptChart> kept;
    qint64 roomId = 0;
    {
        Peer admin(m_port, QStringLiteral("admin"));
        Peer alice(m_port, QStringLiteral("alice"));
        ASSERT_FALSE(HasFailure()) << m_server.output().toStdString();
        admin.client.send(kCreatePublicRoomRequest, body(admin).string(QStringLiteral("RA")));
        std::optional<Message> answer = admin.answer(kCreatePublicRoomResponse);
        ASSERT_TRUE(answer);
        roomId = numberItem(*answer, 2);
        admin.client.send(kAddUserToPublicRoomRequest, body(admin).int64(alice.userId).int64(roomId));
        answer = admin.answer(kAddUserToPublicRoomResponse);
        ASSERT_TRUE(answer);
        ASSERT_EQ(commonErrorText(*answer, 1), QString());
        ASSERT_TRUE(alice.client.waitFor(kDataSyncRequiredEvent));

        for (Peer* peer : { &admin, &alice }) {
            const std::optional<KeptChart> chart = askChart(*peer, {});
            ASSERT_TRUE(chart);
            EXPECT_EQ(chart->targetUserId, peer->userId);
            // The checksum as the client computes it is the server's: asked with it, unchanged.
            const std::optional<KeptChart> again = askChart(*peer, chart->checksum);
            ASSERT_TRUE(again);
            EXPECT_TRUE(again->isUnchanged()) << *again;
            kept.insert(peer == &admin ? QStringLiteral("admin") : QStringLiteral("alice"), *chart);
        }
        EXPECT_EQ(kept.value(QStringLiteral("admin")).userIds().size(), 2);
        EXPECT_EQ(kept.value(QStringLiteral("alice")).userIds().size(), 2);
        while (alice.client.hasReceived(kDataSyncRequiredEvent)) {
            alice.client.waitFor(kDataSyncRequiredEvent);
        }
        while (admin.client.hasReceived(kDataSyncRequiredEvent)) {
            admin.client.waitFor(kDataSyncRequiredEvent);
        }

        const auto record = [](const QString& userName, const QList<qint64>& roomIds) {
            return Items()
                .string(userName)
                .string(kPassword)
                .int8(0)
                .boolean(false)
                .byteArray({})
                .int64List(roomIds)
                .int64List({})
                .bytes();
        };
        admin.client.send(kImportUsersRequest,
            body(admin).byteArray(Items()
                                      .byteArray(record(QStringLiteral("imp0"), { roomId }))
                                      .byteArray(record(QStringLiteral("imp1"), {}))
                                      .bytes()));
        answer = admin.answer(kImportUsersResponse);
        ASSERT_TRUE(answer);
        EXPECT_EQ(commonErrorText(*answer, 1), QString());
        for (Peer* peer : { &admin, &alice }) {
            const QString name = peer == &admin ? QStringLiteral("admin") : QStringLiteral("alice");
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(peer->client.waitFor(kDataSyncRequiredEvent));
            const std::optional<KeptChart> chart = askChart(*peer, kept.value(name).checksum);
            ASSERT_TRUE(chart);
            EXPECT_FALSE(chart->isUnchanged()) << "told to read again, and answered that nothing changed";
            EXPECT_EQ(chart->relations.size(), 3);
            kept.insert(name, *chart);
        }
        EXPECT_EQ(kept.value(QStringLiteral("admin")).userIds().size(), 4);
        EXPECT_EQ(kept.value(QStringLiteral("alice")).userIds().size(), 3);
        EXPECT_EQ(webUserNames(m_port, QStringLiteral("alice")),
            QStringList({ QStringLiteral("admin"), QStringLiteral("alice"), QStringLiteral("imp0") }));
    }

    // The truth: what the server, restarted, gives a client that holds no chart.
    m_server.sendSignal(SIGTERM);
    ASSERT_TRUE(m_server.waitForFinished());
    ServerProcess restarted;
    const quint16 port = restarted.startListening(m_storageDir);
    ASSERT_NE(port, 0) << restarted.output().toStdString();
    for (const QString& name : { QStringLiteral("admin"), QStringLiteral("alice") }) {
        SCOPED_TRACE(name.toStdString());
        Peer peer(port, name);
        const std::optional<KeptChart> truth = askChart(peer, {});
        ASSERT_TRUE(truth);
        EXPECT_EQ(kept.value(name), *truth);
    }
}

// Users with the largest picture read, each a decoding of its own.
constexpr int kLargePictures = 4;
// Thumbnails of the largest pictures take seconds each under the sanitizers on a loaded machine.
constexpr int kSlowAnswerMs = 120000;

QList<QByteArray> pictureBombs()
{
    return { picture_bombs::progressiveJpegWithScans(5792, 2000), picture_bombs::mngWithHugePng(),
        picture_bombs::icnsWithEntries(125000), picture_bombs::pngClaiming(5792, 5792) };
}

// Pictures that cost a decoder far more than their size: refused when a user sets them, without
// thumbnail when they are stored already, and thumbnails made while the server goes on
// answering other clients. Besides the administrator and Alice: Bob, Carol, users with the
// largest picture read, then users whose stored pictures are the bombs, as the directory
// synchronisation stores what the directory holds.
class UserPicturesEndToEndTest : public AccountsAndRoomsEndToEndTest {
protected:
    void prepare(const QString& storageDir) override
    {
        prepareStorage(storageDir);
        prepareServerStorage(storageDir, [&](Engine& engine) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const auto addUser = [&](const QString& userName) {
                const qint64 userId = engine.userEngine()->nextUserId();
                engine.userEngine()->createUser(User(userId, userName, User::passwordHashFromPassword(kPassword),
                    UserStatus::Active, false, UserProperties(), now, now));
                return userId;
            };
            addUser(QStringLiteral("bob"));
            addUser(QStringLiteral("carol"));
            QList<QByteArray> pictures(kLargePictures, picture_bombs::gradientPng(4096));
            pictures += pictureBombs();
            for (qsizetype i = 0; i < pictures.size(); ++i) {
                const qint64 userId = addUser(QStringLiteral("pictured%1").arg(i));
                engine.userPictureEngine()->saveUserPicture(
                    UserPicture(userId, pictures.at(i), UserPictureProperties(), now, now));
            }
        });
    }
};

TEST_F(UserPicturesEndToEndTest, AnOrdinaryUsersBombsAreRefusedWithTheRequestsError)
{
    Peer alice(m_port, QStringLiteral("alice"));
    for (const QByteArray& bomb : pictureBombs()) {
        alice.client.send(kSetUserPictureRequest, body(alice).int64(alice.userId).byteArray(bomb).byteArray({}));
        const std::optional<Message> answer = alice.answer(kSetUserPictureResponse);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(commonErrorText(*answer, 1).startsWith(QStringLiteral("The picture ")))
            << commonErrorText(*answer, 1).toStdString();
    }
}

// The thumbnails are made off the main thread: requests after them, on the same connection and
// on a third, are answered while they are made; then every picture of the largest size has its
// thumbnail, and no stored bomb has one.
TEST_F(UserPicturesEndToEndTest, ThumbnailsAreMadeWhileOtherRequestsAreAnswered)
{
    // Made before the logins: the raw client sends no pings, so nothing slow may come between
    // its requests.
    const qsizetype picturedUsers = kLargePictures + pictureBombs().size();
    Peer bob(m_port, QStringLiteral("bob"));
    Peer carol(m_port, QStringLiteral("carol"));
    // The pictured users come after the two.
    QList<qint64> picturedIds;
    for (qint64 i = 0; i < picturedUsers; ++i) {
        picturedIds.append(carol.userId + 1 + i);
    }
    carol.client.send(kUserThumbnailsRequest, body(carol).int64List(picturedIds));
    const qint32 thumbnailsRequestId = carol.requestId;
    // Carol's next request reaches the main thread after her thumbnails request.
    carol.client.send(kUserPicturesChecksumRequest, body(carol));
    bob.client.send(kUserPicturesChecksumRequest, body(bob));
    ASSERT_TRUE(bob.answer(kUserPicturesChecksumResponse, kSlowAnswerMs));
    ASSERT_TRUE(carol.answer(kUserPicturesChecksumResponse, kSlowAnswerMs));
    EXPECT_FALSE(carol.client.hasReceived(kUserThumbnailsResponse));

    const std::optional<Message> thumbnails = carol.client.waitFor(kUserThumbnailsResponse, kSlowAnswerMs);
    ASSERT_TRUE(thumbnails);
    EXPECT_EQ(numberItem(*thumbnails, 0), thumbnailsRequestId);
    ASSERT_EQ(numberItem(*thumbnails, 1), picturedIds.size());
    for (qsizetype i = 0; i < picturedIds.size(); ++i) {
        EXPECT_EQ(numberItem(*thumbnails, 2 + 2 * i), picturedIds.at(i));
        const QByteArray thumbnail = byteArrayItem(*thumbnails, 3 + 2 * i);
        if (i < kLargePictures) {
            EXPECT_EQ(QImage::fromData(thumbnail, "JPEG").size(), QSize(64, 64)) << i;
        } else {
            EXPECT_TRUE(thumbnail.isEmpty()) << i;
        }
    }
}

constexpr qint8 kSuspended = 1;

// The administrator and Xavier, both members of one public room; Xavier's id and the room's.
std::pair<qint64, qint64> prepareSharedRoom(const QString& storageDir)
{
    std::pair<qint64, qint64> ids;
    prepareServerStorage(storageDir, [&ids](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        for (const bool isAdmin : { true, false }) {
            const qint64 userId = engine.userEngine()->nextUserId();
            engine.userEngine()->createUser(User(userId, isAdmin ? "admin" : "xavier",
                User::passwordHashFromPassword(kPassword), UserStatus::Active, isAdmin, UserProperties(), now, now));
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
            if (!isAdmin) {
                ids.first = userId;
            }
        }
        engine.roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("lobby"), RoomProperties(), now, now), relations);
        ids.second = roomId;
    });
    return ids;
}

// A regular plain-text post with default properties.
Items post(Peer& author, qint64 roomId, const QString& text)
{
    return body(author).int64(roomId).int64(0).int16(0).int8(1).string(text).byteArray({});
}

// The change an administrator makes to Xavier's account while he is logged in.
struct AccountChange {
    const char* name;
    quint16 requestType;
    quint16 responseType;
    // The request's items after Xavier's id.
    Items (*rest)(Items items);
    const char* refusal;
};

void PrintTo(const AccountChange& change, std::ostream* os)
{
    *os << change.name;
}

const AccountChange kAccountChanges[] = {
    { "Blocked", kSetUserStatusRequest, kSetUserStatusResponse, [](Items items) { return items.int8(kSuspended); },
        "Permission denied: UserStatus must be active." },
    { "PasswordChanged", kSetUserPasswordRequest, kSetUserPasswordResponse,
        [](Items items) { return items.string(kPassword).string(QStringLiteral("Other-2")); },
        "Permission denied: The user name or password has changed: log in again." },
};

class AccountChangeEndToEndTest : public ::testing::TestWithParam<AccountChange> { };

// The session lingers a moment so that its client hears why, but nothing it asks for is done.
TEST_P(AccountChangeEndToEndTest, NothingTheUsersSessionSendsAfterTheAnswerIsStored)
{
    const AccountChange& change = GetParam();
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("account-change")) + "/storage";
    const auto [xavierId, roomId] = prepareSharedRoom(storageDir);
    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    Peer admin(port, "admin");
    Peer xavier(port, "xavier");

    const QString before = QStringLiteral("posted before the change");
    const QString after = QStringLiteral("posted after the change");
    xavier.client.send(kCreateTextMessageRequest, post(xavier, roomId, before));
    const std::optional<Message> stored = xavier.answer(kCreateTextMessageResponse);
    ASSERT_TRUE(stored);
    ASSERT_EQ(commonErrorText(*stored, 1), QString());

    admin.client.send(change.requestType, change.rest(body(admin).int64(xavierId)));
    const std::optional<Message> changed = admin.answer(change.responseType);
    ASSERT_TRUE(changed);
    ASSERT_EQ(commonErrorText(*changed, 1), QString());

    // All at once, well within the moment the session lingers; each one answered is refused.
    constexpr int kPosts = 15;
    for (int i = 0; i < kPosts; ++i) {
        xavier.client.send(kCreateTextMessageRequest, post(xavier, roomId, after));
    }
    for (int i = 0; i < kPosts; ++i) {
        const std::optional<Message> answer = xavier.client.waitFor(kCreateTextMessageResponse);
        if (!answer) {
            break;
        }
        EXPECT_EQ(commonErrorText(*answer, 1), QString::fromLatin1(change.refusal)) << i;
    }

    // The room's newest messages: the one from before, none from after.
    admin.client.send(kLatestTextMessagesInRoomRequest, body(admin).int64(roomId).int64(0).int32(kPosts + 10));
    const std::optional<Message> latest = admin.answer(kLatestTextMessagesInRoomResponse);
    ASSERT_TRUE(latest);
    const QByteArray messages = byteArrayItem(*latest, 2);
    EXPECT_EQ(messages.count(Items().string(before).bytes()), 1);
    EXPECT_EQ(messages.count(Items().string(after).bytes()), 0);

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Changes, AccountChangeEndToEndTest, ::testing::ValuesIn(kAccountChanges),
    [](const ::testing::TestParamInfo<AccountChange>& param) { return std::string(param.param.name); });

} // namespace accounts_and_rooms_end_to_end_test
