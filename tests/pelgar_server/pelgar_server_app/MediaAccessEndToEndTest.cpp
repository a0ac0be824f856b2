// Who may send and receive a room's camera video, intercom audio and remote input, against the
// real server: a member removed from the room stops at once, a remote-control grant ends with
// the controller's or the sharer's place in the room, and a copy of a member's audio datagram
// sent by someone else, however late, is neither relayed nor takes the member's audio. The
// clients, TCP and UDP, are written from the byte forms.
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "RoomSet.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace media_access_end_to_end_test {

using raw_protocol::byteArrayItem;
using raw_protocol::Items;
using raw_protocol::Message;
using raw_protocol::numberItem;

constexpr quint16 kUsersByUserIdsRequest = 99;
constexpr quint16 kUsersByUserIdsResponse = 100;
constexpr quint16 kUserIntercomSummaryUpdatedEvent = 146;
constexpr quint16 kUdpCryptKeyChangedEvent = 153;
constexpr quint16 kTransmitAudioFrameCommand = 161;
constexpr quint16 kAudioFrameEvent = 162;
constexpr quint16 kTransmitSvcVideoFrameRequest = 163;
constexpr quint16 kRemoteUserInputEvent = 171;
constexpr quint16 kTransmitSvcVideoFrameResponse = 164;
constexpr quint16 kSvcVideoFrameEvent = 165;
constexpr quint16 kDeleteRoomRequest = 182;
constexpr quint16 kDeleteRoomResponse = 183;
constexpr quint16 kRemoveUserFromPublicRoomRequest = 227;
constexpr quint16 kRemoveUserFromPublicRoomResponse = 228;
constexpr quint16 kSetRemoteControlEnabledRequest = 261;
constexpr quint16 kSetRemoteControlEnabledResponse = 262;
constexpr quint16 kRemoteControlEnabledEvent = 263;
constexpr quint16 kSetUserIntercomSummaryRequest = 272;
constexpr quint16 kSetUserIntercomSummaryResponse = 273;
constexpr quint16 kImportUsersRequest = 362;
constexpr quint16 kImportUsersResponse = 363;
constexpr quint16 kAddUserToPublicRoomsRequest = 372;
constexpr quint16 kAddUserToPublicRoomsResponse = 373;

const QString kPassword = QStringLiteral("Secret-1");

// Writes more users and rooms through the engine; given the ids of those written before.
using ExtraFill = std::function<void(Engine& engine, const QHash<QString, qint64>& ids)>;

// An administrator and the named users, all members of one public room, written before the
// server first opens the database; then whatever the extra fill adds.
QHash<QString, qint64> prepareRoom(
    const QString& storageDir, const QStringList& memberNames, const ExtraFill& extraFill = {})
{
    QHash<QString, qint64> ids;
    prepareServerStorage(storageDir, [&](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        for (const QString& name : QStringList { QStringLiteral("admin") } + memberNames) {
            const qint64 userId = engine.userEngine()->nextUserId();
            const bool isAdmin = name == QStringLiteral("admin");
            engine.userEngine()->createUser(User(userId, name, User::passwordHashFromPassword(kPassword),
                UserStatus::Active, isAdmin, UserProperties(), now, now));
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
            ids.insert(name, userId);
        }
        ids.insert(QStringLiteral("room"), roomId);
        engine.roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("studio"), RoomProperties(), now, now), relations);
        if (extraFill) {
            extraFill(engine, ids);
        }
    });
    return ids;
}

// AES-256-CTR of the bytes under the key from the initialisation vector.
QByteArray aesCtr(const QByteArray& key, const QByteArray& iv, const QByteArray& bytes)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray out(bytes.size(), '\0');
    int length = 0;
    const bool isDone = EVP_EncryptInit_ex(context, EVP_aes_256_ctr(), nullptr,
                            reinterpret_cast<const unsigned char*>(key.constData()),
                            reinterpret_cast<const unsigned char*>(iv.constData()))
            == 1
        && EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &length,
               reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()))
            == 1;
    EVP_CIPHER_CTX_free(context);
    return isDone ? out : QByteArray();
}

// A random initialisation vector in front of the encrypted bytes.
QByteArray encrypt(const QByteArray& key, const QByteArray& plaintext)
{
    QByteArray iv(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), int(iv.size()));
    return iv + aesCtr(key, iv, plaintext);
}

QByteArray decrypt(const QByteArray& key, const QByteArray& ciphertext)
{
    return ciphertext.size() < 16 ? QByteArray() : aesCtr(key, ciphertext.left(16), ciphertext.mid(16));
}

// A member logged in over TCP with its own UDP socket: its session id, the key the server sent
// it, and the audio frames relayed to it, read back from the datagrams.
class Member {
public:
    Member(quint16 port, const QString& name)
        : client(port)
        , m_port(port)
    {
        raw_protocol::handshake(client, ++requestId, port);
        const raw_protocol::LoginAnswer answer = raw_protocol::login(client, ++requestId, name, kPassword);
        loginStatus = answer.status;
        userId = answer.userId;
        userSessionId = answer.userSessionId;
        const std::optional<Message> keyEvent = client.waitFor(kUdpCryptKeyChangedEvent);
        if (keyEvent) {
            key = byteArrayItem(*keyEvent, 0);
        }
        udp.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&udp, &QUdpSocket::readyRead, [this] { readDatagrams(); });
    }

    Items request() { return Items().int32(++requestId); }

    // The answer to the request just sent, with its request id and an empty error item.
    bool isAnswered(quint16 responseType)
    {
        const std::optional<Message> response = client.waitFor(responseType);
        return response && numberItem(*response, 0) == requestId && byteArrayItem(*response, 1).isEmpty();
    }

    void setRooms(const QList<qint64>& rooms)
    {
        client.send(kSetUserIntercomSummaryRequest,
            request().int64List(rooms).int64List(rooms).int64List(rooms).int64List(rooms));
        EXPECT_TRUE(isAnswered(kSetUserIntercomSummaryResponse));
    }

    // The datagram as the client sends it: the hash of the session id, then the ciphertext of
    // the session id and one message.
    QByteArray datagram(quint16 type, const Items& body, const QByteArray& namedSessionId) const
    {
        const QByteArray plaintext
            = Items().byteArray(namedSessionId).byteArray(raw_protocol::payload(type, body)).bytes();
        return Items().byteArray(hash()).byteArray(encrypt(key, plaintext)).bytes();
    }
    QByteArray audioDatagram(const QByteArray& frame) const
    {
        return datagram(kTransmitAudioFrameCommand, Items().byteArray(frame), userSessionId);
    }
    QByteArray hash() const { return QCryptographicHash::hash(userSessionId, QCryptographicHash::Sha1).left(16); }

    void sendDatagram(const QByteArray& bytes) { udp.writeDatagram(bytes, QHostAddress::LocalHost, m_port); }
    // A message that is no audio: it shows the server where the member is, and nothing else.
    void announceAddress()
    {
        sendDatagram(datagram(raw_protocol::kPingRequest, Items().int32(1).int64(0).int16(0), userSessionId));
    }
    void speak(const QByteArray& frame) { sendDatagram(audioDatagram(frame)); }

    bool waitForFrame(const QByteArray& frame)
    {
        return runUntil([&] { return framesHeard.contains(frame); }, kGenerousWaitMs);
    }

    // A scalable video frame of one layer carrying the bytes.
    static QByteArray svcFrame(const QByteArray& data)
    {
        return Items().int32(1).boolean(true).int32(1).size(64, 48).int32(0).byteArray(data).size(64, 48).bytes();
    }
    void sendVideo(const QByteArray& data)
    {
        client.send(kTransmitSvcVideoFrameRequest, request().byteArray(svcFrame(data)));
        const std::optional<Message> response = client.waitFor(kTransmitSvcVideoFrameResponse);
        EXPECT_TRUE(response && numberItem(*response, 0) == requestId);
    }

    // A round trip through the server's main thread: what it sent this member before, relayed
    // frames and the intercom summaries of earlier turns (they go out at a turn's end), is here
    // once the answer is. A ping would not do: the connection's own thread answers it, and may
    // take it before a send the main thread queued there earlier.
    bool fence()
    {
        client.send(kUsersByUserIdsRequest, request().int64List({ userId }));
        const std::optional<Message> response = client.waitFor(kUsersByUserIdsResponse);
        return response && numberItem(*response, 0) == requestId;
    }

    raw_protocol::Client client;
    qint32 requestId = 0;
    qint64 loginStatus = -100;
    qint64 userId = 0;
    QByteArray userSessionId;
    QByteArray key;
    QUdpSocket udp;
    // Sender user id and frame of each audio frame relayed to this member.
    QList<QPair<qint64, QByteArray>> heard;
    QByteArrayList framesHeard;
    int unreadableDatagrams = 0;

private:
    void readDatagrams()
    {
        while (udp.hasPendingDatagrams()) {
            const QByteArray plaintext = decrypt(key, udp.receiveDatagram().data());
            const std::optional<QList<raw_protocol::Item>> items = raw_protocol::readItems(plaintext);
            if (!items || items->size() != 2 || items->at(0).value.toByteArray() != userSessionId) {
                ++unreadableDatagrams;
                continue;
            }
            const QByteArray event = items->at(1).value.toByteArray();
            const std::optional<QList<raw_protocol::Item>> fields = raw_protocol::readItems(event.mid(2));
            if (event.size() < 2 || qFromLittleEndian<quint16>(event.constData()) != kAudioFrameEvent || !fields
                || fields->size() != 3) {
                ++unreadableDatagrams;
                continue;
            }
            heard.append({ fields->at(0).value.toLongLong(), fields->at(2).value.toByteArray() });
            framesHeard.append(fields->at(2).value.toByteArray());
        }
    }

    quint16 m_port = 0;
};

// Senders of the camera frames a member has been sent since the last call.
QList<qint64> videoSenders(Member& member)
{
    QList<qint64> senders;
    while (member.client.hasReceived(kSvcVideoFrameEvent)) {
        senders.append(numberItem(*member.client.waitFor(kSvcVideoFrameEvent), 1));
    }
    return senders;
}

class MediaAccessTest : public ::testing::Test {
protected:
    // Starts the server with the members in the room, logs them in, subscribes each to everything
    // in the room and makes sure the server knows every member's address: a frame of the last
    // one reaches all the others.
    void startWith(const QStringList& names, const ExtraFill& extraFill = {})
    {
        storageDir = test_support::makeScratchDir(QStringLiteral("media-access")) + "/storage";
        ids = prepareRoom(storageDir, names, extraFill);
        port = server.startListening(storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
        for (const QString& name : names) {
            members.insert(name, std::make_shared<Member>(port, name));
            ASSERT_EQ(members.value(name)->loginStatus, 0);
            ASSERT_EQ(members.value(name)->key.size(), 32);
            members.value(name)->setRooms({ ids.value("room") });
            members.value(name)->announceAddress();
        }
        QList<Member*> others;
        for (const QString& name : names.first(names.size() - 1)) {
            others.append(members.value(name).get());
        }
        ASSERT_TRUE(speakUntilHeard(*members.value(names.last()), others, "warm-up-"));
        // Each test counts what is heard from here on.
        for (const std::shared_ptr<Member>& member : std::as_const(members)) {
            member->heard.clear();
            member->framesHeard.clear();
        }
    }

    // Frames of the speaker named by the prefix and a count, until each listener has heard one:
    // the listeners show the server their addresses again before each. The UDP thread may take
    // a datagram sent right after an answer before the change the answer confirmed (the session
    // made by a login, the rooms of a summary), and a member's first datagram can be lost so.
    static bool speakUntilHeard(Member& speaker, const QList<Member*>& listeners, const QByteArray& prefix)
    {
        const auto isHeardBy = [&prefix](const Member* listener) {
            return std::any_of(listener->framesHeard.cbegin(), listener->framesHeard.cend(),
                [&prefix](const QByteArray& frame) { return frame.startsWith(prefix); });
        };
        int round = 0;
        return runUntil(
            [&] {
                for (Member* listener : listeners) {
                    listener->announceAddress();
                }
                speaker.speak(prefix + QByteArray::number(++round));
                // The next round only when this one's frame seems lost: a second of no progress.
                return runUntil([&] { return std::all_of(listeners.cbegin(), listeners.cend(), isHeardBy); }, 1000);
            },
            kGenerousWaitMs);
    }

    Member& member(const QString& name) { return *members.value(name); }

    void stopServer()
    {
        members.clear();
        server.sendSignal(SIGTERM);
        ASSERT_TRUE(server.waitForFinished());
        EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
    }

    void TearDown() override
    {
        if (server.isRunning()) {
            stopServer();
        }
    }

    QString storageDir;
    ServerProcess server;
    quint16 port = 0;
    QHash<QString, qint64> ids;
    QHash<QString, std::shared_ptr<Member>> members;
};

TEST_F(MediaAccessTest, AMemberRemovedFromTheRoomNeitherSendsNorReceivesAudioOrVideo)
{
    ASSERT_NO_FATAL_FAILURE(startWith({ "rita", "bob", "carl" }));
    Member& rita = member("rita");
    Member& bob = member("bob");
    Member& carl = member("carl");
    const qint64 room = ids.value("room");

    rita.speak("rita-before");
    rita.sendVideo("rita-video-before");
    for (Member* other : { &bob, &carl }) {
        ASSERT_TRUE(other->waitForFrame("rita-before"));
        ASSERT_TRUE(other->fence());
        EXPECT_EQ(videoSenders(*other), QList<qint64> { rita.userId });
    }

    Member admin(port, "admin");
    ASSERT_EQ(admin.loginStatus, 0);
    admin.client.send(kRemoveUserFromPublicRoomRequest, admin.request().int64(rita.userId).int64(room));
    ASSERT_TRUE(admin.isAnswered(kRemoveUserFromPublicRoomResponse));
    rita.heard.clear();
    rita.framesHeard.clear();

    // Her clients learn that she takes part in nothing any more.
    EXPECT_TRUE(runUntil([&] {
        while (rita.client.hasReceived(kUserIntercomSummaryUpdatedEvent)) {
            // The user id, then the four lists of rooms.
            const QList<raw_protocol::Item> summary = rita.client.waitFor(kUserIntercomSummaryUpdatedEvent)->items;
            if (summary.size() == 5 && summary.at(0).value.toLongLong() == rita.userId
                && std::all_of(summary.cbegin() + 1, summary.cend(),
                    [](const raw_protocol::Item& rooms) { return rooms.value.toList().isEmpty(); })) {
                return true;
            }
        }
        return false;
    }));

    // Her audio reaches nobody: the server relays datagrams in the order they come, so once a
    // frame carl sent after hers has reached bob, hers would have too.
    int round = 0;
    const bool isSilenced = runUntil(
        [&] {
            ++round;
            rita.speak("rita-after-" + QByteArray::number(round));
            carl.speak("carl-" + QByteArray::number(round));
            if (!bob.waitForFrame("carl-" + QByteArray::number(round))) {
                return false;
            }
            return std::none_of(bob.heard.cbegin(), bob.heard.cend(),
                [&](const auto& frame) { return frame.first == rita.userId && frame.second.startsWith("rita-after"); });
        },
        kGenerousWaitMs);
    EXPECT_TRUE(isSilenced) << "rita's frames still reach bob after " << round << " rounds";
    EXPECT_EQ(round, 1);
    // Nor does she hear the room: carl's frames reached bob, and none of them her.
    carl.speak("carl-last");
    ASSERT_TRUE(bob.waitForFrame("carl-last"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rita.heard.isEmpty());

    // Her camera frames reach nobody, and she gets nobody's.
    rita.sendVideo("rita-video-after");
    bob.sendVideo("bob-video-after");
    for (Member* other : { &bob, &carl }) {
        ASSERT_TRUE(other->fence());
    }
    ASSERT_TRUE(rita.fence());
    EXPECT_EQ(videoSenders(carl), QList<qint64> { bob.userId });
    EXPECT_TRUE(videoSenders(bob).isEmpty());
    EXPECT_TRUE(videoSenders(rita).isEmpty());
    EXPECT_EQ(rita.unreadableDatagrams + bob.unreadableDatagrams + carl.unreadableDatagrams, 0);
}

TEST_F(MediaAccessTest, ACopiedDatagramIsNeitherRelayedNorTakesTheSendersAudio)
{
    ASSERT_NO_FATAL_FAILURE(startWith({ "bob", "carl", "dora" }));
    Member& bob = member("bob");
    Member& carl = member("carl");
    Member& dora = member("dora");

    const QByteArray original = bob.audioDatagram("bob-1");
    bob.sendDatagram(original);
    ASSERT_TRUE(carl.waitForFrame("bob-1"));

    // Someone who saw the datagram sends it again, and tries what else it could make of it.
    QUdpSocket copier;
    ASSERT_TRUE(copier.bind(QHostAddress::LocalHost, 0));
    const QByteArray otherKey(32, '\x42');
    const QList<QByteArray> forgeries {
        original,
        original.left(original.size() - 7),
        QByteArray("garbage that is no argument list"),
        Items().byteArray(bob.hash()).byteArray(encrypt(otherKey, "wrong key")).bytes(),
        bob.datagram(kTransmitAudioFrameCommand, Items().byteArray("foreign"), carl.userSessionId),
        // Bob's ciphertext under carl's name; it begins after two items' headers and the hash.
        Items().byteArray(carl.hash()).byteArray(original.mid(5 + 16 + 5)).bytes(),
        original,
    };
    for (const QByteArray& forgery : forgeries) {
        copier.writeDatagram(forgery, QHostAddress::LocalHost, port);
    }

    // Bob still hears the room at his own address: nothing goes to the copier.
    carl.speak("carl-1");
    ASSERT_TRUE(bob.waitForFrame("carl-1"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(copier.hasPendingDatagrams());

    // Bob speaks on: the others have heard each of his frames once.
    bob.speak("bob-2");
    for (Member* other : { &carl, &dora }) {
        ASSERT_TRUE(other->waitForFrame("bob-2"));
        EXPECT_EQ(other->framesHeard.count("bob-1"), 1);
    }
    EXPECT_EQ(carl.framesHeard, QByteArrayList({ "bob-1", "bob-2" }));
    EXPECT_EQ(bob.unreadableDatagrams + carl.unreadableDatagrams + dora.unreadableDatagrams, 0);
}

// One request deletes a room of many members and another adds a user to many rooms: afterwards
// every member's rooms are what is left, and the relay's idea of the rooms is too: audio in a
// room that stayed reaches exactly its members, the one just added included, once each.
TEST_F(MediaAccessTest, AfterARoomOfManyIsDeletedAndAUserJoinsManyRoomsAudioReachesExactlyTheMembers)
{
    constexpr int kCrowd = 150;
    constexpr int kHalls = 40;
    QList<qint64> crowdIds;
    QList<qint64> hallIds;
    qint64 crowdRoom = 0;
    qint64 newbieId = 0;
    ASSERT_NO_FATAL_FAILURE(
        startWith({ "rita", "bob", "carl" }, [&](Engine& engine, const QHash<QString, qint64>& known) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const auto addUser = [&](const QString& name) {
                const qint64 userId = engine.userEngine()->nextUserId();
                engine.userEngine()->createUser(User(userId, name, User::passwordHashFromPassword(kPassword),
                    UserStatus::Active, false, UserProperties(), now, now));
                return userId;
            };
            for (int i = 0; i < kCrowd; ++i) {
                crowdIds.append(addUser(QStringLiteral("crowd%1").arg(i)));
            }
            newbieId = addUser(QStringLiteral("newbie"));
            // Bob and carl are in the crowd's room as well; rita is not.
            QList<qint64> crowdRoomMembers = crowdIds;
            crowdRoomMembers << known.value("admin") << known.value("bob") << known.value("carl");
            crowdRoom = addPublicRoom(engine, QStringLiteral("crowd"), crowdRoomMembers);
            for (int i = 0; i < kHalls; ++i) {
                hallIds.append(
                    addPublicRoom(engine, QStringLiteral("hall %1").arg(i), { known.value("admin"), crowdIds.at(i) }));
            }
        }));
    Member& rita = member("rita");
    Member& bob = member("bob");
    Member& carl = member("carl");
    const qint64 studio = ids.value("room");

    Member admin(port, "admin");
    ASSERT_EQ(admin.loginStatus, 0);
    admin.client.send(kDeleteRoomRequest, admin.request().int64(crowdRoom));
    ASSERT_TRUE(admin.isAnswered(kDeleteRoomResponse));
    const QList<qint64> joined = hallIds + QList<qint64> { studio };
    admin.client.send(kAddUserToPublicRoomsRequest, admin.request().int64(newbieId).int64List(joined));
    ASSERT_TRUE(admin.isAnswered(kAddUserToPublicRoomsResponse));

    Member newbie(port, "newbie");
    ASSERT_EQ(newbie.loginStatus, 0);
    newbie.setRooms({ studio });
    newbie.announceAddress();
    QList<Member*> studioMembers { &rita, &bob, &carl, &newbie };
    for (Member* speaker : studioMembers) {
        const QByteArray frame = "after-" + QByteArray::number(speaker->userId);
        speaker->speak(frame);
        for (Member* listener : studioMembers) {
            if (listener != speaker) {
                ASSERT_TRUE(listener->waitForFrame(frame)) << listener->userId << " did not hear " << frame.constData();
            }
        }
    }
    for (Member* listener : studioMembers) {
        ASSERT_TRUE(listener->fence());
        QCoreApplication::processEvents();
        QList<qint64> senders;
        for (const auto& frame : std::as_const(listener->heard)) {
            if (frame.second.startsWith("after-")) {
                senders.append(frame.first);
            }
        }
        std::sort(senders.begin(), senders.end());
        QList<qint64> expected;
        for (Member* speaker : studioMembers) {
            if (speaker != listener) {
                expected.append(speaker->userId);
            }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(senders, expected) << "heard by " << listener->userId;
    }

    // What the server kept, read once it has stopped.
    ASSERT_NO_FATAL_FAILURE(stopServer());
    prepareServerStorage(storageDir, [&](Engine& engine) {
        EXPECT_TRUE(engine.roomEngine()->roomByRoomId(crowdRoom).isNull());
        for (int i = 0; i < kCrowd; ++i) {
            const QList<qint64> rooms = i < kHalls ? QList<qint64> { hallIds.at(i) } : QList<qint64>();
            EXPECT_EQ(engine.roomEngine()->roomsByUserId(crowdIds.at(i)).roomIds().list(), rooms) << "crowd" << i;
        }
        for (const char* name : { "rita", "bob", "carl" }) {
            EXPECT_EQ(engine.roomEngine()->roomsByUserId(ids.value(name)).roomIds().list(), QList<qint64> { studio })
                << name;
        }
        QList<qint64> newbieRooms = joined;
        std::sort(newbieRooms.begin(), newbieRooms.end());
        EXPECT_EQ(engine.roomEngine()->roomsByUserId(newbieId).roomIds().list(), newbieRooms);
    });
}

// Bob's copy of one of his datagrams, sent after so many more of his that a record of only the
// latest ones would have forgotten it.
TEST_F(MediaAccessTest, ADatagramCopiedLongAfterIsNeitherRelayedNorTakesTheSendersAudio)
{
    ASSERT_NO_FATAL_FAILURE(startWith({ "bob", "carl" }));
    Member& bob = member("bob");
    Member& carl = member("carl");

    const QByteArray original = bob.audioDatagram("bob-first");
    bob.sendDatagram(original);
    ASSERT_TRUE(carl.waitForFrame("bob-first"));
    // 1,100 datagrams that are no audio, in rounds small enough for the sockets' buffers: the
    // frame that ends a round reaches carl after the round's datagrams have been taken.
    constexpr int kRounds = 22;
    constexpr int kPerRound = 50;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i) {
            bob.announceAddress();
        }
        const QByteArray marker = "bob-round-" + QByteArray::number(round);
        bob.speak(marker);
        ASSERT_TRUE(carl.waitForFrame(marker)) << round;
    }

    QUdpSocket copier;
    ASSERT_TRUE(copier.bind(QHostAddress::LocalHost, 0));
    copier.writeDatagram(original, QHostAddress::LocalHost, port);
    // Bob still hears the room at his own address, and fresh frames of his still flow.
    carl.speak("carl-after");
    ASSERT_TRUE(bob.waitForFrame("carl-after"));
    bob.speak("bob-after");
    ASSERT_TRUE(carl.waitForFrame("bob-after"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(copier.hasPendingDatagrams());
    EXPECT_EQ(carl.framesHeard.count("bob-first"), 1);
    EXPECT_EQ(carl.framesHeard.size(), kRounds + 2) << "the first, the rounds' markers, the last";
    EXPECT_TRUE(server.output().contains(
        "A copy of an earlier UDP datagram of a session of user " + QString::number(bob.userId) + " dropped"));
}

// Members an administrator imports into a room talk and listen there at once: nothing else has
// to change first for the relay to know they are members.
TEST_F(MediaAccessTest, MembersAddedByAnImportHearEachOtherAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(startWith({ "rita" }));
    Member& rita = member("rita");
    const qint64 studio = ids.value("room");
    const auto record = [](const QString& name, const QList<qint64>& rooms) {
        return Items().string(name).string(kPassword).int8(0).boolean(false).byteArray({}).int64List(rooms).int64List(
            {});
    };
    Member admin(port, "admin");
    ASSERT_EQ(admin.loginStatus, 0);
    const QByteArray records = Items()
                                   .byteArray(record(QStringLiteral("ia"), { studio }).bytes())
                                   .byteArray(record(QStringLiteral("ib"), { studio }).bytes())
                                   .byteArray(record(QStringLiteral("xc"), {}).bytes())
                                   .bytes();
    admin.client.send(kImportUsersRequest, admin.request().byteArray(records));
    ASSERT_TRUE(admin.isAnswered(kImportUsersResponse));

    Member ia(port, "ia");
    Member ib(port, "ib");
    for (Member* imported : { &ia, &ib }) {
        ASSERT_EQ(imported->loginStatus, 0);
        imported->setRooms({ studio });
        imported->announceAddress();
    }
    // Each speaks in turn and is heard by the two others.
    const QList<Member*> room { &rita, &ia, &ib };
    for (Member* speaker : room) {
        QList<Member*> listeners = room;
        listeners.removeOne(speaker);
        EXPECT_TRUE(speakUntilHeard(*speaker, listeners, "from-" + QByteArray::number(speaker->userId) + "-"))
            << speaker->userId << " was not heard by the others";
    }
}

namespace {

// The last intercom summary the member has heard of each user, four lists of rooms after the user
// id, taken from what has arrived; how many were heard in all is added to the count.
void takeSummaries(Member& member, QHash<qint64, QList<QVariant>>* lastByUser, int* count)
{
    while (member.client.hasReceived(kUserIntercomSummaryUpdatedEvent)) {
        const QList<raw_protocol::Item> items = member.client.waitFor(kUserIntercomSummaryUpdatedEvent)->items;
        ++*count;
        if (items.size() == 5) {
            QList<QVariant> rooms;
            for (qsizetype i = 1; i < items.size(); ++i) {
                rooms.append(items.at(i).value);
            }
            lastByUser->insert(items.at(0).value.toLongLong(), rooms);
        }
    }
}

} // namespace

// Members of two shared rooms all take both into their intercom at once, and then one of the
// rooms is deleted: after each wave every member has heard, of every member, itself included,
// exactly one new summary, and it is the member's summary as it now stands.
TEST_F(MediaAccessTest, EveryMemberHearsEachRoommatesSummaryAfterAWaveOfChangesAndARoomDeletion)
{
    constexpr int kMembers = 24;
    QStringList names;
    for (int i = 0; i < kMembers; ++i) {
        names.append(QStringLiteral("m%1").arg(i));
    }
    qint64 lobby = 0;
    ASSERT_NO_FATAL_FAILURE(startWith(names, [&](Engine& engine, const QHash<QString, qint64>& known) {
        QList<qint64> memberIds { known.value("admin") };
        for (const QString& name : names) {
            memberIds.append(known.value(name));
        }
        lobby = addPublicRoom(engine, QStringLiteral("lobby"), memberIds);
    }));
    const qint64 studio = ids.value("room");
    for (const QString& name : names) {
        ASSERT_TRUE(member(name).fence());
        QHash<qint64, QList<QVariant>> ignored;
        int count = 0;
        takeSummaries(member(name), &ignored, &count);
    }

    const auto expectEveryoneHeard = [&](const QList<qint64>& rooms, const char* wave) {
        const QVariant roomList = QVariant(QVariantList(rooms.cbegin(), rooms.cend()));
        for (const QString& name : names) {
            Member& listener = member(name);
            QHash<qint64, QList<QVariant>> lastByUser;
            int count = 0;
            EXPECT_TRUE(runUntil([&] {
                takeSummaries(listener, &lastByUser, &count);
                return count >= kMembers;
            })) << wave
                << ": " << name.toStdString() << " heard " << count;
            ASSERT_TRUE(listener.fence());
            takeSummaries(listener, &lastByUser, &count);
            EXPECT_EQ(count, kMembers) << wave << ": " << name.toStdString();
            for (const QString& other : names) {
                EXPECT_EQ(lastByUser.value(ids.value(other)), QList<QVariant>(4, roomList))
                    << wave << ": " << name.toStdString() << " of " << other.toStdString();
            }
        }
    };

    // All at once: every request is sent before any answer is read.
    for (const QString& name : names) {
        const QList<qint64> both { studio, lobby };
        member(name).client.send(kSetUserIntercomSummaryRequest,
            member(name).request().int64List(both).int64List(both).int64List(both).int64List(both));
    }
    for (const QString& name : names) {
        ASSERT_TRUE(member(name).isAnswered(kSetUserIntercomSummaryResponse)) << name.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(expectEveryoneHeard({ std::min(studio, lobby), std::max(studio, lobby) }, "joined"));

    Member admin(port, "admin");
    ASSERT_EQ(admin.loginStatus, 0);
    admin.client.send(kDeleteRoomRequest, admin.request().int64(studio));
    ASSERT_TRUE(admin.isAnswered(kDeleteRoomResponse));
    ASSERT_NO_FATAL_FAILURE(expectEveryoneHeard({ lobby }, "deleted"));
}

// How a remote-control grant of rita's to bob in the room comes to an end while both stay
// logged in.
enum class GrantEnd { ControllerRemoved, SharerRemoved, RoomDeleted };

class RemoteControlEndTest : public MediaAccessTest, public ::testing::WithParamInterface<GrantEnd> {
protected:
    // The grant events the controller's connection has been sent since the last call, each as
    // "allower:room:{users}".
    static QStringList grantsTo(Member& controller)
    {
        QStringList grants;
        while (controller.client.hasReceived(kRemoteControlEnabledEvent)) {
            const QList<raw_protocol::Item> items = controller.client.waitFor(kRemoteControlEnabledEvent)->items;
            QStringList users;
            for (const QVariant& user : items.at(2).value.toList()) {
                users.append(user.toString());
            }
            grants.append(QStringLiteral("%1:%2:{%3}")
                              .arg(items.at(0).value.toLongLong())
                              .arg(items.at(1).value.toLongLong())
                              .arg(users.join(QLatin1Char(','))));
        }
        return grants;
    }
    static QString grant(qint64 allower, qint64 room, const QString& users)
    {
        return QStringLiteral("%1:%2:{%3}").arg(allower).arg(room).arg(users);
    }
    // The input as bob's client sends it: the room, master bob, slave rita, the data.
    static void sendInput(Member& controller, qint64 room, qint64 sharer, const QByteArray& data)
    {
        controller.client.send(
            kRemoteUserInputEvent, Items().int64(room).int64(controller.userId).int64(sharer).byteArray(data));
    }
};

TEST_P(RemoteControlEndTest, TheControllerIsToldAndHisInputReachesTheSharerNoMore)
{
    ASSERT_NO_FATAL_FAILURE(startWith({ "rita", "bob" }));
    Member& rita = member("rita");
    Member& bob = member("bob");
    const qint64 room = ids.value("room");

    rita.client.send(kSetRemoteControlEnabledRequest, rita.request().int64(room).int64List({ bob.userId }));
    ASSERT_TRUE(rita.isAnswered(kSetRemoteControlEnabledResponse));
    ASSERT_TRUE(runUntil([&] { return bob.client.hasReceived(kRemoteControlEnabledEvent); }));
    EXPECT_EQ(grantsTo(bob), QStringList { grant(rita.userId, room, QString::number(bob.userId)) });
    sendInput(bob, room, rita.userId, "input-before");
    const std::optional<Message> relayed = rita.client.waitFor(kRemoteUserInputEvent);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(byteArrayItem(*relayed, 3), "input-before");

    Member admin(port, "admin");
    ASSERT_EQ(admin.loginStatus, 0);
    switch (GetParam()) {
    case GrantEnd::ControllerRemoved:
    case GrantEnd::SharerRemoved: {
        const qint64 removed = GetParam() == GrantEnd::ControllerRemoved ? bob.userId : rita.userId;
        admin.client.send(kRemoveUserFromPublicRoomRequest, admin.request().int64(removed).int64(room));
        ASSERT_TRUE(admin.isAnswered(kRemoveUserFromPublicRoomResponse));
        break;
    }
    case GrantEnd::RoomDeleted:
        admin.client.send(kDeleteRoomRequest, admin.request().int64(room));
        ASSERT_TRUE(admin.isAnswered(kDeleteRoomResponse));
        break;
    }

    // Bob hears of the withdrawal, and what he sends from now on reaches rita no more: once both
    // pings are answered, an input relayed would have arrived.
    ASSERT_TRUE(runUntil([&] { return bob.client.hasReceived(kRemoteControlEnabledEvent); }));
    EXPECT_EQ(grantsTo(bob), QStringList { grant(rita.userId, room, {}) });
    sendInput(bob, room, rita.userId, "input-after");
    ASSERT_TRUE(bob.fence());
    ASSERT_TRUE(rita.fence());
    EXPECT_FALSE(rita.client.hasReceived(kRemoteUserInputEvent));

    // Logged in again, he is told of no grant, and his input goes nowhere either.
    Member again(port, "bob");
    ASSERT_EQ(again.loginStatus, 0);
    sendInput(again, room, rita.userId, "input-later");
    ASSERT_TRUE(again.fence());
    ASSERT_TRUE(again.fence());
    ASSERT_TRUE(rita.fence());
    EXPECT_TRUE(grantsTo(again).isEmpty());
    EXPECT_FALSE(rita.client.hasReceived(kRemoteUserInputEvent));
    EXPECT_TRUE(server.output().contains(QStringLiteral("Remote control of the screen of user %1 in room %2 withdrawn "
                                                        "from user(s) %3")
                                             .arg(rita.userId)
                                             .arg(room)
                                             .arg(bob.userId)))
        << server.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ends, RemoteControlEndTest,
    ::testing::Values(GrantEnd::ControllerRemoved, GrantEnd::SharerRemoved, GrantEnd::RoomDeleted),
    [](const ::testing::TestParamInfo<GrantEnd>& end) {
        switch (end.param) {
        case GrantEnd::ControllerRemoved:
            return "ControllerRemoved";
        case GrantEnd::SharerRemoved:
            return "SharerRemoved";
        case GrantEnd::RoomDeleted:
            return "RoomDeleted";
        }
        return "";
    });

} // namespace media_access_end_to_end_test
