// Presence, calls, nudges, relays, administration and crash reports against the real server,
// with clients written from the byte forms.
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "SslCertificateAndKey.h"
#include "SslCertificateGenerator.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QDateTime>
#include <QDir>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <csignal>
#include <memory>
#include <optional>

namespace {

using raw_protocol::byteArrayItem;
using raw_protocol::Items;
using raw_protocol::itemTypes;
using raw_protocol::kItemByteArray;
using raw_protocol::kItemInt32;
using raw_protocol::kItemInt64;
using raw_protocol::kItemString;
using raw_protocol::kItemStringList;
using raw_protocol::Message;
using raw_protocol::numberItem;

// These numbers go out as the message type, so they must equal the server's values. A request and
// its answer have separate types, and an event is a third type that arrives unasked, here mostly
// on other connections. The typing broadcast uses one number both for what the sender writes and
// for what the room receives.
constexpr quint16 kUserIntercomSummaryUpdatedEvent = 146;
constexpr quint16 kSimulateServerCrashRequest = 157;
constexpr quint16 kSimulateServerCrashResponse = 158;
constexpr quint16 kStartCallRequest = 214;
constexpr quint16 kStartCallResponse = 215;
constexpr quint16 kEndCallRequest = 216;
constexpr quint16 kEndCallResponse = 217;
constexpr quint16 kAcceptCallRequest = 218;
constexpr quint16 kAcceptCallResponse = 219;
constexpr quint16 kIncomingCallEvent = 220;
constexpr quint16 kCallAcceptedEvent = 221;
constexpr quint16 kCallEndedEvent = 222;
constexpr quint16 kSendNudgeRequest = 229;
constexpr quint16 kSendNudgeResponse = 230;
constexpr quint16 kNudgeEvent = 231;
constexpr quint16 kSendScreenVideoFrameRequest = 245;
constexpr quint16 kSendScreenVideoFrameResponse = 246;
constexpr quint16 kScreenVideoFrameEvent = 247;
constexpr quint16 kTypingStateBroadcast = 52;
constexpr quint16 kServerCrashReportsRequest = 257;
constexpr quint16 kServerCrashReportsResponse = 258;
constexpr quint16 kDeleteServerCrashReportsRequest = 259;
constexpr quint16 kDeleteServerCrashReportsResponse = 260;
constexpr quint16 kSetUserIntercomSummaryRequest = 272;
constexpr quint16 kSetUserIntercomSummaryResponse = 273;
constexpr quint16 kForceUserToChangeItsPasswordRequest = 304;
constexpr quint16 kForceUserToChangeItsPasswordResponse = 305;
constexpr quint16 kSetServerSslOptionsRequest = 326;
constexpr quint16 kSetServerSslOptionsResponse = 327;
constexpr quint16 kServerSslOptionsChangedEvent = 328;
constexpr quint16 kSetSmtpServerOptionsRequest = 338;
constexpr quint16 kSetSmtpServerOptionsResponse = 339;
constexpr quint16 kSmtpServerOptionsChangedEvent = 340;
constexpr quint16 kSetUserSelfRegistrationOptionsRequest = 345;
constexpr quint16 kSetUserSelfRegistrationOptionsResponse = 346;
constexpr quint16 kUserSelfRegistrationOptionsChangedEvent = 347;

// Shared by all accounts that prepareStorage creates, and the default in Peer's constructor, so a
// test names a password only when it expects a different one.
const QString kPassword = QStringLiteral("Secret-1");

// Accounts by name (the first an administrator) and one room of all but the first and the
// last, written before the server first opens the database, push notifications off.
QHash<QString, qint64> prepareStorage(const QString& storageDir, const QStringList& userNames)
{
    // Filled through the reference captured by the callback below, which therefore has to run
    // before prepareServerStorage returns.
    QHash<QString, qint64> userIds;
    prepareServerStorage(storageDir, [&](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        UserToRoomRelationSet relations;
        // The id is taken before the room exists because each relation needs it. The room itself
        // is created after the loop, when the set of members is complete.
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        for (const QString& userName : userNames) {
            const qint64 userId = engine.userEngine()->nextUserId();
            // Decided by comparing names, not positions, so the names passed in must differ: a
            // repeat of the first name would become a second administrator.
            const bool isAdmin = userName == userNames.first();
            engine.userEngine()->createUser(User(userId, userName, User::passwordHashFromPassword(kPassword),
                UserStatus::Active, isAdmin, UserProperties(), now, now));
            // With admin, alice, bob, carol, dave the room gets alice, bob and carol, and dave is
            // the outsider. With admin, alice, bob it gets alice alone. Adding a name at the end
            // of a test's list therefore moves the previous last user into the room.
            if (!isAdmin && userName != userNames.last()) {
                relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
            }
            userIds.insert(userName, userId);
        }
        // The room id shares the hash with the user ids, so an account called "room" would have
        // its id overwritten here.
        userIds.insert(QStringLiteral("room"), roomId);
        engine.roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("team"), RoomProperties(), now, now), relations);
    });
    return userIds;
}

// One logged-in connection with its own request ids.
class Peer {
public:
    // Handshake and login each use up a request id, 1 and 2, so the first request() of a test
    // carries 3. A refused login is no test failure here: the status is kept for the caller, since
    // some tests expect the refusal.
    Peer(quint16 port, const QString& userName, const QString& password = kPassword)
        : client(port)
    {
        raw_protocol::handshake(client, ++requestId, port);
        loginStatus = raw_protocol::login(client, ++requestId, userName, password).status;
    }

    // A request's items, beginning with a new request id.
    Items request() { return Items().int32(++requestId); }

    // The answer to the request made last, which must be of that type and carry its id.
    std::optional<Message> ask(quint16 type, const Items& items, quint16 responseType)
    {
        // The check below compares with the current requestId, so items must come from the latest
        // request() call on this peer. If request() were called twice before one ask, the answer
        // to the first would carry an id one too low and be reported as missing.
        client.send(type, items);
        std::optional<Message> response = client.waitFor(responseType);
        // The empty case is tested first, so item 0 is read only from a message that did arrive.
        if (!response || numberItem(*response, 0) != requestId) {
            ADD_FAILURE() << "no answer of type " << responseType << " to " << type;
            return std::nullopt;
        }
        return response;
    }

    // Error text of an answer with a request id and an error item; "?" when there is none.
    static QString errorText(const std::optional<Message>& response)
    {
        // Success is an empty string, so a missing or malformed answer needs a different value.
        // With "?" it cannot pass a comparison with QString().
        if (!response || response->items.size() < 2 || response->items.at(1).type != kItemByteArray) {
            return QStringLiteral("?");
        }
        // An empty error item means success. Otherwise the item is itself a packed list, and when
        // it holds exactly two entries the second is the text. Any other content is returned as
        // hex, so that a failed comparison shows the bytes.
        const QByteArray error = byteArrayItem(*response, 1);
        const std::optional<QList<raw_protocol::Item>> items = raw_protocol::readItems(error);
        return error.isEmpty()            ? QString()
            : items && items->size() == 2 ? items->at(1).value.toString()
                                          : error.toHex();
    }

    // Tests call this on a connection before they assert that something has not arrived there.
    // Without it, a message still on its way would look the same as one that was not sent.
    bool fence() { return raw_protocol::fence(client, ++requestId); }

    // Built from the port before the constructor body runs, which the handshake and login there
    // rely on.
    raw_protocol::Client client;
    qint32 requestId = 0;
    // Starts at a value other than 0, because 0 is what the tests take as a successful login.
    qint64 loginStatus = -100;
};

// The four room lists follow the request id in a fixed order. An empty list is still written, so
// the later ones keep their positions.
Items intercomSummary(Items request, const QList<qint64>& listen, const QList<qint64>& talk, const QList<qint64>& watch,
    const QList<qint64>& stream)
{
    return request.int64List(listen).int64List(talk).int64List(watch).int64List(stream);
}

// The steps share one server and four connections, so each absence check covers everything
// received since login, and steps build on each other: the call must ring before it can be
// accepted or ended.
TEST(LiveTrafficEndToEndTest, ThreeClientsShareStateCallNudgeAndRelay)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("live")) + "/storage";
    const QHash<QString, qint64> ids = prepareStorage(storageDir, { "admin", "alice", "bob", "carol", "dave" });
    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    // A port of 0 means the server did not come up, and its output is then the only clue to the
    // reason.
    ASSERT_NE(port, 0) << server.output().toStdString();
    const qint64 room = ids.value("room");

    Peer alice(port, "alice");
    Peer bob(port, "bob");
    Peer carol(port, "carol");
    Peer dave(port, "dave");
    for (const Peer* peer : { &alice, &bob, &carol, &dave }) {
        ASSERT_EQ(peer->loginStatus, 0);
    }

    // Alice's intercom rooms reach her roommates, not dave.
    EXPECT_EQ(Peer::errorText(alice.ask(kSetUserIntercomSummaryRequest,
                  intercomSummary(alice.request(), { room }, { room }, {}, {}), kSetUserIntercomSummaryResponse)),
        QString());
    // Waiting for bob and carol first shows that the server has already sent the update out, which
    // gives the absence check on dave its meaning.
    const std::optional<Message> summary = bob.client.waitFor(kUserIntercomSummaryUpdatedEvent);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(carol.client.waitFor(kUserIntercomSummaryUpdatedEvent));
    ASSERT_TRUE(dave.fence());
    EXPECT_FALSE(dave.client.hasReceived(kUserIntercomSummaryUpdatedEvent));

    // Typing reaches the room but not the sending connection; screen frames likewise.
    alice.client.send(kTypingStateBroadcast, Items().int64(ids.value("alice")).int64(room).boolean(true).int64(0));
    // Typing has no request id and no answer, so it goes out with send instead of ask. The
    // received message has the sender's layout: item 0 is the user, item 1 the room.
    const std::optional<Message> typing = bob.client.waitFor(kTypingStateBroadcast);
    ASSERT_TRUE(typing);
    EXPECT_EQ(numberItem(*typing, 1), room);
    EXPECT_TRUE(carol.client.waitFor(kTypingStateBroadcast));
    EXPECT_EQ(Peer::errorText(alice.ask(kSendScreenVideoFrameRequest,
                  alice.request().int64(room).byteArray(QByteArray(4096, 's')), kSendScreenVideoFrameResponse)),
        QString());
    const std::optional<Message> screen = bob.client.waitFor(kScreenVideoFrameEvent);
    ASSERT_TRUE(screen);
    // The event has no request id in front. Item 1 names the sender and item 2 is the frame, which
    // must come through byte for byte.
    EXPECT_EQ(itemTypes(*screen), QList<int>({ kItemInt64, kItemInt64, kItemByteArray }));
    EXPECT_EQ(numberItem(*screen, 1), ids.value("alice"));
    EXPECT_EQ(byteArrayItem(*screen, 2), QByteArray(4096, 's'));
    // Alice is fenced as well as dave, because the checks below also cover an echo to the sending
    // connection.
    ASSERT_TRUE(alice.fence());
    ASSERT_TRUE(dave.fence());
    EXPECT_FALSE(alice.client.hasReceived(kTypingStateBroadcast));
    EXPECT_FALSE(alice.client.hasReceived(kScreenVideoFrameEvent));
    EXPECT_FALSE(dave.client.hasReceived(kScreenVideoFrameEvent));

    // A call rung, accepted and ended.
    const QByteArray callId("call-42");
    EXPECT_EQ(Peer::errorText(alice.ask(kStartCallRequest,
                  alice.request().byteArray(callId).int64(room).int64(ids.value("bob")), kStartCallResponse)),
        QString());
    // The client chooses the call id, and the same bytes identify the call in the ring, the
    // acceptance and the end. Item 2 is the caller, taken from alice's login and not from her
    // request, which names only the room and bob.
    const std::optional<Message> ring = bob.client.waitFor(kIncomingCallEvent);
    ASSERT_TRUE(ring);
    EXPECT_EQ(byteArrayItem(*ring, 0), callId);
    EXPECT_EQ(numberItem(*ring, 2), ids.value("alice"));
    // Only the callee may accept.
    EXPECT_EQ(Peer::errorText(carol.ask(kAcceptCallRequest, carol.request().byteArray(callId), kAcceptCallResponse)),
        QStringLiteral("Network connection to the caller was lost"));
    // Bob accepts after carol's refused attempt, so this also shows that her attempt left the call
    // ringing.
    EXPECT_EQ(
        Peer::errorText(bob.ask(kAcceptCallRequest, bob.request().byteArray(callId), kAcceptCallResponse)), QString());
    const std::optional<Message> accepted = alice.client.waitFor(kCallAcceptedEvent);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(byteArrayItem(*accepted, 0), callId);
    EXPECT_EQ(
        Peer::errorText(alice.ask(kEndCallRequest, alice.request().byteArray(callId), kEndCallResponse)), QString());
    // Each step is reported to the other side: bob's acceptance went to alice, and her ending the
    // call comes to bob.
    const std::optional<Message> ended = bob.client.waitFor(kCallEndedEvent);
    ASSERT_TRUE(ended);
    EXPECT_EQ(byteArrayItem(*ended, 0), callId);

    // A nudge to two members and an outsider reaches the members only.
    EXPECT_EQ(Peer::errorText(alice.ask(kSendNudgeRequest,
                  alice.request().int64(room).int64List({ ids.value("bob"), ids.value("carol"), ids.value("dave") }),
                  kSendNudgeResponse)),
        QString());
    // The request succeeded although dave was in its list, so an outsider is skipped without an
    // error and the members still get their nudge.
    for (Peer* member : { &bob, &carol }) {
        const std::optional<Message> nudge = member->client.waitFor(kNudgeEvent);
        ASSERT_TRUE(nudge);
        EXPECT_EQ(itemTypes(*nudge), QList<int>({ kItemInt64, kItemInt64 }));
        EXPECT_EQ(numberItem(*nudge, 0), room);
        EXPECT_EQ(numberItem(*nudge, 1), ids.value("alice"));
    }
    ASSERT_TRUE(dave.fence());
    EXPECT_FALSE(dave.client.hasReceived(kNudgeEvent));

    // An exit code of 0 after SIGTERM shows an orderly shutdown, in contrast to the crash test
    // below, which expects a nonzero code.
    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

// The PEM of a fresh key that belongs to no certificate.
QByteArray unrelatedKeyPem()
{
    // The key and the memory BIO belong to this function and are both freed before it returns.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    BIO* bio = BIO_new(BIO_s_mem());
    // The null cipher writes the key unencrypted, so no passphrase is needed to read it.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer. QByteArray copies those bytes, which has to
    // happen before BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    const QByteArray pem(data, size);
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

// The options travel as one byte array with its own packed items, placed after the request id. PEM
// is plain ASCII, so the Latin-1 conversion loses nothing.
Items sslOptions(Items request, bool isUseCaCertificate, const QByteArray& certificate, const QByteArray& key)
{
    return request
        .byteArray(Items()
                       .boolean(isUseCaCertificate)
                       .string(QString::fromLatin1(certificate))
                       .string(QString::fromLatin1(key))
                       .string(QString())
                       .bytes())
        .boolean(true);
}

// The certificate a new TLS connection is served.
QSslCertificate servedCertificate(quint16 port)
{
    QSslSocket socket;
    // A self-signed certificate, such as the one the test installs, would fail verification and
    // end the handshake before it could be read.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // A failed connection gives a null certificate. Two failures would compare equal, so callers
    // must check for null before comparing two results.
    return socket.waitForEncrypted(kGenerousWaitMs) ? socket.peerCertificate() : QSslCertificate();
}

TEST(LiveTrafficEndToEndTest, AdministratorsChangeOptionsResetPasswordsAndTheCertificate)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("admin")) + "/storage";
    const QHash<QString, qint64> ids = prepareStorage(storageDir, { "admin", "alice", "bob" });
    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    Peer admin(port, "admin");
    Peer alice(port, "alice");
    Peer bob(port, "bob");

    // SMTP options reach the administrators, password included; self-registration reaches nobody.
    const QByteArray smtp = Items()
                                .string("mail.example")
                                .uint16(587)
                                .string("sender")
                                .string("smtp-pw")
                                .string("a@example")
                                .string("A")
                                .boolean(false)
                                .boolean(false)
                                .bytes();
    EXPECT_EQ(Peer::errorText(admin.ask(
                  kSetSmtpServerOptionsRequest, admin.request().byteArray(smtp), kSetSmtpServerOptionsResponse)),
        QString());
    const std::optional<Message> smtpEvent = admin.client.waitFor(kSmtpServerOptionsChangedEvent);
    ASSERT_TRUE(smtpEvent);
    // Compared as raw bytes, so each field must come back unchanged, including the password
    // "smtp-pw".
    EXPECT_EQ(byteArrayItem(*smtpEvent, 0), smtp);
    EXPECT_EQ(Peer::errorText(admin.ask(kSetUserSelfRegistrationOptionsRequest,
                  admin.request().byteArray(Items().boolean(true).boolean(false).bytes()),
                  kSetUserSelfRegistrationOptionsResponse)),
        QString());
    // Both connections are fenced, since the checks below look for events on the administrator's
    // side as well as on alice's.
    ASSERT_TRUE(admin.fence());
    ASSERT_TRUE(alice.fence());
    EXPECT_FALSE(alice.client.hasReceived(kSmtpServerOptionsChangedEvent));
    EXPECT_FALSE(admin.client.hasReceived(kUserSelfRegistrationOptionsChangedEvent));
    EXPECT_FALSE(alice.client.hasReceived(kUserSelfRegistrationOptionsChangedEvent));

    // A forced change: a temporary password that logs in, bob's session ends, the old one fails.
    const std::optional<Message> reset = admin.ask(kForceUserToChangeItsPasswordRequest,
        admin.request().int64(ids.value("bob")), kForceUserToChangeItsPasswordResponse);
    ASSERT_TRUE(reset);
    ASSERT_EQ(itemTypes(*reset), QList<int>({ kItemInt32, kItemByteArray, kItemInt64, kItemString }));
    EXPECT_EQ(numberItem(*reset, 2), ids.value("bob"));
    // The temporary password is handed over only in this answer's last item, and the login below
    // needs it.
    const QString temporary = reset->items.at(3).value.toString();
    EXPECT_EQ(temporary.size(), 32);
    // The connection opened before the reset must be closed by the server. The two logins after it
    // use short-lived peers, one with the old password and one with the temporary one.
    EXPECT_TRUE(bob.client.waitForDisconnected());
    EXPECT_NE(Peer(port, "bob").loginStatus, 0);
    EXPECT_EQ(Peer(port, "bob", temporary).loginStatus, 0);

    // A certificate with a key of another pair is refused with OpenSSL's reason; the listener
    // keeps its certificate.
    const QSslCertificate before = servedCertificate(port);
    // Needed for the comparison after the refusal, which would also hold if both connections had
    // failed and given null certificates.
    ASSERT_FALSE(before.isNull());
    const SslCertificateAndKey pair = SslCertificateGenerator::createSelfSigned();
    ASSERT_FALSE(pair.isNull());
    const QString refusal = Peer::errorText(admin.ask(kSetServerSslOptionsRequest,
        sslOptions(admin.request(), true, pair.certificate().toPem(), unrelatedKeyPem()),
        kSetServerSslOptionsResponse));
    EXPECT_FALSE(refusal.isEmpty());
    // Excludes the placeholder from errorText: "?" is not empty either, so a missing answer would
    // otherwise pass as a refusal.
    EXPECT_NE(refusal, QStringLiteral("?"));
    EXPECT_EQ(servedCertificate(port), before);

    // A pair that belongs together serves the next connection, without a restart.
    EXPECT_EQ(Peer::errorText(admin.ask(kSetServerSslOptionsRequest,
                  sslOptions(admin.request(), true, pair.certificate().toPem(), pair.key().toPem()),
                  kSetServerSslOptionsResponse)),
        QString());
    EXPECT_TRUE(admin.client.waitFor(kServerSslOptionsChangedEvent));
    // The listener may take up the new pair a little after the answer, so this polls, and each try
    // opens a new connection to see what is served at that moment.
    EXPECT_TRUE(runUntil([&] { return servedCertificate(port) == pair.certificate(); }, kGenerousWaitMs));
    EXPECT_EQ(Peer(port, "alice").loginStatus, 0);

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

// An empty list can mean no reports or a bad answer. The second case also records a failure, so a
// test that expects an empty list cannot pass because of it.
QStringList crashReports(Peer& admin)
{
    const std::optional<Message> response
        = admin.ask(kServerCrashReportsRequest, admin.request().int32(10), kServerCrashReportsResponse);
    if (!response || itemTypes(*response) != QList<int>({ kItemInt32, kItemStringList })) {
        ADD_FAILURE() << "no crash report list";
        return {};
    }
    return response->items.at(1).value.toStringList();
}

TEST(LiveTrafficEndToEndTest, SimulatedCrashesEndTheServerAndLeaveReportsTheNextStartLists)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("crash")) + "/storage";
    prepareStorage(storageDir, { "admin", "alice", "bob" });
    // Both rounds use the same storage with a new server process each, so the reports add up: one
    // from type 1 and one from type 0 make the two expected after the loop.
    for (const qint8 crashThreadType : { 1, 0 }) {
        // The cast makes a failure message show 1 or 0, since a qint8 would be printed as a
        // character.
        SCOPED_TRACE(int(crashThreadType));
        ServerProcess server;
        const quint16 port = server.startListening(storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
        Peer admin(port, "admin");
        // Other types crash nothing.
        EXPECT_EQ(Peer::errorText(
                      admin.ask(kSimulateServerCrashRequest, admin.request().int8(2), kSimulateServerCrashResponse)),
            QString());
        // Sent without waiting for an answer, because the process is expected to die and ask would
        // record a missing answer as a failure.
        admin.client.send(kSimulateServerCrashRequest, admin.request().int8(crashThreadType));
        ASSERT_TRUE(server.waitForFinished()) << server.output().toStdString();
        EXPECT_NE(server.exitCode(), 0);
    }

    // A third start on the same storage. It must come up after two crashes and list what the
    // earlier processes left behind.
    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    Peer admin(port, "admin");
    const QStringList reports = crashReports(admin);
    ASSERT_EQ(reports.size(), 2);
    for (const QString& report : reports) {
        // A report opens with a header line that begins "File: ", and an empty line with CRLF
        // endings must occur somewhere in it.
        EXPECT_TRUE(report.startsWith(QStringLiteral("File: "))) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("\r\n\r\n")));
    }
    EXPECT_EQ(Peer::errorText(
                  admin.ask(kDeleteServerCrashReportsRequest, admin.request(), kDeleteServerCrashReportsResponse)),
        QString());
    // Asks the server again instead of relying on the answer to the deletion, which shows only
    // that no error was reported.
    EXPECT_TRUE(crashReports(admin).isEmpty());

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
}

} // namespace
