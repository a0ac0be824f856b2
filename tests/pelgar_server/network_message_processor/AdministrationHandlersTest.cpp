// Server options, permissions at their three levels, forced password changes, web API tokens
// and the diagnostics, through the gate as an administrator's (or a user's) session sends them.
#include "HandlerTestFixture.h"

#include "ApplicationLogger.h"
#include "ArgList.h"
#include "BasicGlobalPermissionsRequest.h"
#include "BasicGlobalPermissionsResponse.h"
#include "BasicPrivateRoomPermissionsRequest.h"
#include "BasicPrivateRoomPermissionsResponse.h"
#include "BasicPublicRoomPermissionsRequest.h"
#include "BasicPublicRoomPermissionsResponse.h"
#include "DeleteServerCrashReportsRequest.h"
#include "DeleteServerCrashReportsResponse.h"
#include "DirectoryServerOptions.h"
#include "DirectoryServerOptionsRequest.h"
#include "DirectoryServerOptionsResponse.h"
#include "ForceUserToChangeItsPasswordRequest.h"
#include "ForceUserToChangeItsPasswordResponse.h"
#include "GlobalPermissions.h"
#include "LogCapture.h"
#include "PingScoresRequest.h"
#include "PingScoresResponse.h"
#include "PingTimesRequest.h"
#include "PingTimesResponse.h"
#include "PushNotificationOptionsRequest.h"
#include "PushNotificationOptionsResponse.h"
#include "RenewWebApiAccessTokenRequest.h"
#include "RenewWebApiAccessTokenResponse.h"
#include "RoomPermissions.h"
#include "ServerCrashReportsRequest.h"
#include "ServerCrashReportsResponse.h"
#include "ServerHealthRequest.h"
#include "ServerHealthResponse.h"
#include "ServerSslOptions.h"
#include "ServerSslOptionsRequest.h"
#include "ServerSslOptionsResponse.h"
#include "SetBasicGlobalPermissionsRequest.h"
#include "SetBasicGlobalPermissionsResponse.h"
#include "SetBasicPrivateRoomPermissionsRequest.h"
#include "SetBasicPrivateRoomPermissionsResponse.h"
#include "SetBasicPublicRoomPermissionsRequest.h"
#include "SetBasicPublicRoomPermissionsResponse.h"
#include "SetDirectoryServerOptionsRequest.h"
#include "SetDirectoryServerOptionsResponse.h"
#include "SetPersonalGlobalPermissionsRequest.h"
#include "SetPersonalRoomPermissionsRequest.h"
#include "SetServerSslOptionsRequest.h"
#include "SetServerSslOptionsResponse.h"
#include "SetSmtpServerOptionsRequest.h"
#include "SetSmtpServerOptionsResponse.h"
#include "SetSpecificRoomPermissionsRequest.h"
#include "SimulateServerCrashRequest.h"
#include "SimulateServerCrashResponse.h"
#include "SmtpServerOptions.h"
#include "SmtpServerOptionsRequest.h"
#include "SmtpServerOptionsResponse.h"
#include "UserSelfRegistrationOptions.h"
#include "UserSelfRegistrationOptionsRequest.h"
#include "UserSelfRegistrationOptionsResponse.h"
#include "WebApiAccessTokens.h"
#include "WireMessages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSslKey>

#include <algorithm>
#include <functional>

namespace administration_handlers_test {

using namespace client_server_protocol;

// Sends administration requests to a running server's message processor and checks both the answer
// and the state left behind. A test builds a request, directly or through fromWire, and passes it
// with the sending user's id to answer, send or sendPastTheGate from the fixture. It then reads
// the property, user, room or relation engine to see what was stored. The three users and the one
// room made by SetUp are the common starting point, and many tests write straight into the engines
// first and call endTurn before sending. Refusals are compared by their exact text, so rewording
// one on the server breaks a test here.
constexpr qint32 kRequestId = 5;
constexpr qint64 kAdmin = 1;
constexpr qint64 kUser = 2;
// Belongs to no room, so this user has neither a relation to room 10 nor any roommates.
constexpr qint64 kLoner = 3;
constexpr qint64 kRoom = 10;
// An id that SetUp gives to no user and no room. The expected texts below spell it out as 42, so
// both have to change together.
constexpr qint64 kMissing = 42;

// M cannot be deduced from the argument, so callers name it. The callback appends just the items
// that follow the request id, in the order the request reads them, and an empty callback suits a
// request that has none.
template <typename M> M fromWire(const std::function<void(ArgList&)>& writeItems)
{
    return wire_messages::requestFromWire<M>(kRequestId, writeItems);
}

// The records compare by their stored form.
template <typename R> QByteArray bytesOf(const R& record)
{
    // A comparison covers what the stored form contains and no more. A mismatch tells that two
    // records differ, but not in which field.
    return record.toByteArray();
}

// Also checks that the request id came back, so an answer belonging to some other request does not
// pass as success.
void expectNoError(const Response& response)
{
    EXPECT_EQ(response.requestId(), kRequestId);
    EXPECT_FALSE(response.error().isError()) << response.error().toString().toStdString();
}

// Leaves the request id unchecked and compares the whole text. Refusals whose wording is not fixed
// need their own checks, as in the certificate test.
void expectRefusal(const Response& response, const QString& text)
{
    EXPECT_EQ(response.error().errorCode(), ResponseErrorCode::CommonError);
    EXPECT_EQ(response.error().errorText(), text);
}

// An administrator, a user and a loner; room 10 of the administrator and the user.
class AdministrationHandlersTest : public handler_test::HandlerTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before the helpers that fill the engine. The users are then added
        // before the room that lists two of them as members.
        HandlerTest::SetUp();
        addUser(kAdmin, true);
        addUser(kUser);
        addUser(kLoner);
        addRoom(kRoom, { kAdmin, kUser });
        endTurn();
    }

    // Goes through m_engine on each call instead of keeping a pointer, so it follows whatever
    // engine the fixture holds at that moment.
    ServerPropertyEngine* properties() const { return m_engine->serverPropertyEngine(); }
};

// ---- Server options

TEST_F(AdministrationHandlersTest, GettersAnswerTheDefaultsAndNeverTheTwoSecrets)
{
    // Nothing has been set at this point, so the pair of false values is the server's own default
    // for self-registration.
    EXPECT_EQ(
        bytesOf(answer<UserSelfRegistrationOptionsResponse>(UserSelfRegistrationOptionsRequest(kRequestId), kAdmin)
                    .userSelfRegistrationOptions()),
        bytesOf(UserSelfRegistrationOptions(false, false)));
    // These options come back whole, their password included. The two secrets in the test's name
    // are the SSL pass phrase and the directory administrator's password.
    const SmtpServerOptions smtp(QStringLiteral("mail.example"), 25, QStringLiteral("sender"), QStringLiteral("pw"),
        QStringLiteral("a@example"), QStringLiteral("A"), false, true);
    properties()->setSmtpServerOptions(smtp);
    EXPECT_EQ(
        bytesOf(answer<SmtpServerOptionsResponse>(SmtpServerOptionsRequest(kRequestId), kAdmin).smtpServerOptions()),
        bytesOf(smtp));
    // Switched off by the fixture.
    EXPECT_FALSE(answer<PushNotificationOptionsResponse>(PushNotificationOptionsRequest(kRequestId), kAdmin)
                     .pushNotificationOptions()
                     .isPushNotificationsEnabled());

    // The pass phrase is stored as "phrase" while the expected answer has an empty one and is
    // otherwise equal. The byte comparison thus shows that just this field was blanked.
    properties()->setServerSslOptions(
        ServerSslOptions(false, QStringLiteral("cert"), QStringLiteral("key"), QStringLiteral("phrase")));
    EXPECT_EQ(bytesOf(answer<ServerSslOptionsResponse>(ServerSslOptionsRequest(kRequestId), kAdmin).serverSslOptions()),
        bytesOf(ServerSslOptions(false, QStringLiteral("cert"), QStringLiteral("key"), QString())));

    const DirectoryServerOptions& defaults = DirectoryServerOptions::defaultOptions();
    // Sets a recognisable DN and an interval of 60000 next to the password. Finding them in the
    // answer shows that the getter blanks the password and not the whole record.
    const DirectoryServerOptions withPassword(true, defaults.hostPort(), true, QStringLiteral("cn=admin"),
        QStringLiteral("secret"), QStringLiteral("dc=example"), QStringLiteral("uid"), false, 60000,
        defaults.fieldMapping());
    properties()->setDirectoryServerOptions(withPassword);
    const DirectoryServerOptions answered
        = answer<DirectoryServerOptionsResponse>(fromWire<DirectoryServerOptionsRequest>([](ArgList&) {}), kAdmin)
              .directoryServerOptions();
    EXPECT_TRUE(answered.adminPassword().isEmpty());
    EXPECT_EQ(answered.adminDn(), QStringLiteral("cn=admin"));
    EXPECT_EQ(answered.userSyncIntervalInMillis(), 60000);
}

// An empty password in the request is ambiguous: it may mean "unchanged" or "remove it". The flag
// decides, and the three steps at the end cover both meanings.
TEST_F(AdministrationHandlersTest, TheDirectoryPasswordIsReplacedOnlyWhenTheFlagSaysSo)
{
    const DirectoryServerOptions& defaults = DirectoryServerOptions::defaultOptions();
    // The password is the one value that varies between calls, so a difference in the stored
    // result can come from nothing else.
    const auto options = [&](const QString& password) {
        return DirectoryServerOptions(false, defaults.hostPort(), true, QStringLiteral("cn=admin"), password, QString(),
            QString(), false, 3600000, defaults.fieldMapping());
    };
    // Sends one request and returns the password found in storage afterwards, not the one in a
    // response, because the getter's answer would always show it empty.
    const auto set = [&](const QString& password, bool changeAdminPassword) {
        expectNoError(
            answer<SetDirectoryServerOptionsResponse>(fromWire<SetDirectoryServerOptionsRequest>([&](ArgList& args) {
                // The options go first and the flag second, which is the order the request reads
                // them in.
                args.appendByteArray(options(password).toByteArray());
                args.appendBool(changeAdminPassword);
            }),
                kAdmin));
        return properties()->directoryServerOptions().adminPassword();
    };
    // The steps build on each other and must stay in this order. "first" is stored, an empty
    // password without the flag leaves "first" in place, and the same empty password with the flag
    // clears it.
    EXPECT_EQ(set(QStringLiteral("first"), true), QStringLiteral("first"));
    EXPECT_EQ(set(QString(), false), QStringLiteral("first"));
    EXPECT_EQ(set(QString(), true), QString());
}

// One attempt to switch SSL on with the given texts, and the outcome expected of it. The rows run
// in one test, one after another, against the same stored options.
struct SslCase {
    const char* name;
    QString certificate;
    QString key;
    QString passPhrase;
    // When false, the pass phrase in the request is ignored and the stored one is used, both to
    // open the key and in what is stored afterwards.
    bool changePassPhrase;
    // Empty: accepted; "*": refused with a reason of OpenSSL's.
    QString refusal;
};

void PrintTo(const SslCase& c, std::ostream* os)
{
    *os << c.name;
}

TEST_F(AdministrationHandlersTest, TheCertificateSetterStoresOnlyAPairThatLoads)
{
    const QString certificate = QString::fromLatin1(server_test::storedTestCertificate().caCertificateInPem());
    const QByteArray plainKey = server_test::storedTestCertificate().privateKeyInPem();
    // The same private key written again in encrypted PEM form. It still matches the certificate
    // but opens only with "phrase", so a row can fail on the pass phrase alone.
    const QString protectedKey = QString::fromLatin1(QSslKey(plainKey, QSsl::Rsa).toPem(QByteArray("phrase")));
    // Puts "phrase" into storage before the rows run. The StoredPassPhraseKept row sends no pass
    // phrase and can succeed only because of this.
    properties()->setServerSslOptions(ServerSslOptions(false, QString(), QString(), QStringLiteral("phrase")));
    endTurn();

    // The accepted row stands last because it alone changes what is stored. With both texts empty
    // the certificate is reported first. Blanks do not count as empty: they get as far as being
    // loaded and are refused there.
    const QList<SslCase> cases = {
        { "BothEmptyNamesTheCertificate", QString(), QString(), QString(), false,
            QStringLiteral("SSL Certificate is empty") },
        { "KeyEmpty", certificate, QString(), QString(), false, QStringLiteral("SSL Private Key is empty") },
        { "BlanksAreNoCertificate", QStringLiteral("   "), QStringLiteral("  "), QString(), false,
            QStringLiteral("*") },
        { "WrongPassPhrase", certificate, protectedKey, QStringLiteral("wrong"), true, QStringLiteral("*") },
        // The stored pass phrase opens the key.
        { "StoredPassPhraseKept", certificate, protectedKey, QString(), false, QString() },
    };
    for (const SslCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each row, so a refusal is measured against the state just before it and
        // not against the start of the test.
        const ServerSslOptions before = properties()->serverSslOptions();
        const SetServerSslOptionsResponse response = answer<SetServerSslOptionsResponse>(
            SetServerSslOptionsRequest(
                kRequestId, ServerSslOptions(true, c.certificate, c.key, c.passPhrase), c.changePassPhrase),
            kAdmin);
        if (c.refusal.isEmpty()) {
            expectNoError(response);
            // The request carried an empty pass phrase, yet "phrase" is expected in storage. The
            // expected texts are fixed and not taken from the row, so another accepted row would
            // need the same certificate and key.
            EXPECT_EQ(bytesOf(properties()->serverSslOptions()),
                bytesOf(ServerSslOptions(true, certificate, protectedKey, QStringLiteral("phrase"))));
        } else {
            // expectRefusal does not fit here, since the "*" rows have no fixed text and need only
            // some reason to be given.
            EXPECT_EQ(response.error().errorCode(), ResponseErrorCode::CommonError);
            if (c.refusal == QStringLiteral("*")) {
                EXPECT_FALSE(response.error().errorText().isEmpty());
            } else {
                EXPECT_EQ(response.error().errorText(), c.refusal);
            }
            // A refusal must leave everything as it was, including the switch: the request asked
            // for SSL to be on, and the stored options still have it off.
            EXPECT_EQ(bytesOf(properties()->serverSslOptions()), bytesOf(before));
        }
    }
    // Switched off, the texts are kept untested.
    expectNoError(answer<SetServerSslOptionsResponse>(
        SetServerSslOptionsRequest(
            kRequestId, ServerSslOptions(false, QStringLiteral("x"), QStringLiteral("y"), QString()), false),
        kAdmin));
    // "x" and "y" could not be loaded as a certificate and a key, but they are stored because the
    // switch is off. The pass phrase survives once more because the change flag is false.
    EXPECT_EQ(bytesOf(properties()->serverSslOptions()),
        bytesOf(ServerSslOptions(false, QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("phrase"))));
}

TEST_F(AdministrationHandlersTest, ACloudServerRefusesCertificates)
{
    // The fixture's server is no cloud server, so it is stopped and one is started with true as
    // the second argument of its configuration. The listening address and the attachments
    // directory are carried over.
    stopServer();
    PelgarServerConfig config = server_test::testConfig();
    startServer(PelgarServerConfig(config.listenHostPort(), true, config.attachmentsDir(), 1800, 86400));
    // The processor is built on a particular server, so the new server needs a new one before
    // anything can be sent.
    m_processor = new NetworkMessageProcessor(m_server.get(), m_server.get());
    // Sessions remembered from the stopped server must not be used with the new one. Emptying the
    // container makes the next request start with a fresh session.
    m_sessions.clear();
    // The options sent are switched off and empty, which asks for no certificate at all. The
    // refusal therefore depends on the kind of server and not on the contents.
    expectRefusal(
        answer<SetServerSslOptionsResponse>(
            SetServerSslOptionsRequest(kRequestId, ServerSslOptions(false, QString(), QString(), QString()), false),
            kAdmin),
        QStringLiteral("Setting SSL options on a cloud server doesn't make sense"));
}

TEST_F(AdministrationHandlersTest, OptionSettersAreForAdministratorsAndStoreAsReceived)
{
    const SmtpServerOptions smtp(
        QStringLiteral("h"), 587, QString(), QStringLiteral("pw"), QString(), QString(), false, false);
    // Uses send, which hands back the bare message, because the answer here is not the response
    // type that answer would be asked for.
    const std::unique_ptr<NetworkMessage> refused = send(SetSmtpServerOptionsRequest(kRequestId, smtp), kUser);
    // The gate's refusal: this request has no error response of its own.
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->type(), NetworkMessageType::ServerErrorEvent);
    // The refused options must not have reached storage. This has to be checked before the
    // administrator stores the very same ones.
    EXPECT_NE(bytesOf(properties()->smtpServerOptions()), bytesOf(smtp));
    expectNoError(answer<SetSmtpServerOptionsResponse>(SetSmtpServerOptionsRequest(kRequestId, smtp), kAdmin));
    // Sent a second time on purpose: setting options equal to the stored ones is a success too,
    // not an error.
    expectNoError(answer<SetSmtpServerOptionsResponse>(SetSmtpServerOptionsRequest(kRequestId, smtp), kAdmin));
    EXPECT_EQ(bytesOf(properties()->smtpServerOptions()), bytesOf(smtp));
}

// ---- Permissions

TEST_F(AdministrationHandlersTest, BasicPermissionsAreReadByEveryoneAndWrittenByAdministrators)
{
    const GlobalPermissions global = GlobalPermissions::allDenied();
    expectNoError(
        answer<SetBasicGlobalPermissionsResponse>(SetBasicGlobalPermissionsRequest(kRequestId, global), kAdmin));
    // Read back by the plain user, which shows both that the administrator's write took effect and
    // that reading needs no administrator.
    EXPECT_EQ(answer<BasicGlobalPermissionsResponse>(BasicGlobalPermissionsRequest(kRequestId), kUser)
                  .basicGlobalPermissions(),
        global);

    const RoomPermissions denied = RoomPermissions::allDenied();
    expectNoError(answer<SetBasicPublicRoomPermissionsResponse>(
        SetBasicPublicRoomPermissionsRequest(kRequestId, denied), kAdmin));
    EXPECT_EQ(answer<BasicPublicRoomPermissionsResponse>(BasicPublicRoomPermissionsRequest(kRequestId), kUser)
                  .basicPublicRoomPermissions(),
        denied);
    // Still fully granted after the public permissions were denied, so the two kinds of room are
    // kept apart. The check has to come before the private ones are set just below.
    EXPECT_EQ(answer<BasicPrivateRoomPermissionsResponse>(BasicPrivateRoomPermissionsRequest(kRequestId), kUser)
                  .basicPrivateRoomPermissions(),
        RoomPermissions::allGranted());
    expectNoError(answer<SetBasicPrivateRoomPermissionsResponse>(
        SetBasicPrivateRoomPermissionsRequest(kRequestId, denied), kAdmin));
    EXPECT_EQ(properties()->basicPrivateRoomPermissions(), denied);

    // Asks for the opposite of what is stored, so a write that slipped through would show in the
    // last check. Unlike the SMTP setter, this request is refused in a message that can be read as
    // a response with an error.
    const std::unique_ptr<NetworkMessage> refused
        = send(SetBasicPublicRoomPermissionsRequest(kRequestId, RoomPermissions::allGranted()), kUser);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(static_cast<const Response&>(*refused).error().isError());
    EXPECT_EQ(properties()->basicPublicRoomPermissions(), denied);
}

TEST_F(AdministrationHandlersTest, RoomAndPersonalPermissionsChangeOnlyThePermissions)
{
    const RoomPermissions denied = RoomPermissions::allDenied();
    // Gives the room a mixture of true and false flags. A handler that rebuilt the properties from
    // scratch instead of replacing the permissions would lose them.
    m_engine->roomEngine()->updateRoom(m_engine->roomEngine()->roomByRoomId(kRoom).withProperties(
        RoomProperties(RoomPermissions(), true, true, false)));
    UserToRoomRelationEngine* relations = m_engine->userToRoomRelationEngine();
    // The same idea for the relation: its four flags are not all alike, so swapping or resetting
    // them would change the stored bytes.
    relations->updateUserToRoomRelation(
        UserToRoomRelation(kUser, kRoom, UserToRoomRelationProperties(true, true, false, true, RoomPermissions())));
    endTurn();

    expectNoError(
        answer<SetSpecificRoomPermissionsResponse>(fromWire<SetSpecificRoomPermissionsRequest>([&](ArgList& args) {
            args.appendInt64(kRoom);
            args.appendByteArray(denied.toByteArray());
        }),
            kAdmin));
    // Compares the whole properties, so it proves at once that the permissions are the new ones
    // and that the three flags are untouched.
    EXPECT_EQ(bytesOf(m_engine->roomEngine()->roomByRoomId(kRoom).properties()),
        bytesOf(RoomProperties(denied, true, true, false)));

    expectNoError(
        answer<SetPersonalRoomPermissionsResponse>(fromWire<SetPersonalRoomPermissionsRequest>([&](ArgList& args) {
            // The user id goes before the room id. Both are 64-bit integers, so exchanging them
            // would still be read without complaint but would name the wrong relation.
            args.appendInt64(kUser);
            args.appendInt64(kRoom);
            args.appendByteArray(denied.toByteArray());
        }),
            kAdmin));
    EXPECT_EQ(bytesOf(relations->userToRoomRelation(kUser, kRoom).properties()),
        bytesOf(UserToRoomRelationProperties(true, true, false, true, denied)));

    const GlobalPermissions global = GlobalPermissions::allDenied();
    expectNoError(
        answer<SetPersonalGlobalPermissionsResponse>(fromWire<SetPersonalGlobalPermissionsRequest>([&](ArgList& args) {
            args.appendInt64(kUser);
            args.appendByteArray(global.toByteArray());
        }),
            kAdmin));
    const User user = m_engine->userEngine()->userByUserId(kUser);
    EXPECT_EQ(user.properties().personalGlobalPermissions(), global);
    // The creation time stays at the 1000 the user was added with while the modification time
    // moves past it, so the user was updated and not created again.
    EXPECT_EQ(user.createdUtcMillis(), 1000);
    EXPECT_GT(user.lastModifiedUtcMillis(), 1000);
}

TEST_F(AdministrationHandlersTest, PermissionSettersNameWhatIsMissing)
{
    const QByteArray room = RoomPermissions::allDenied().toByteArray();
    // The gate finds no room to moderate first; the handler says so in its own words.
    const std::unique_ptr<NetworkMessage> noRoom
        = sendPastTheGate(fromWire<SetSpecificRoomPermissionsRequest>([&](ArgList& args) {
              args.appendInt64(kMissing);
              args.appendByteArray(room);
          }),
            kAdmin);
    ASSERT_NE(noRoom, nullptr);
    expectRefusal(static_cast<const Response&>(*noRoom), QStringLiteral("Room not found by roomId=42."));
    // The loner and room 10 both exist; only the relation between them is missing. The setter
    // reports that and does not create one.
    expectRefusal(
        answer<SetPersonalRoomPermissionsResponse>(fromWire<SetPersonalRoomPermissionsRequest>([&](ArgList& args) {
            args.appendInt64(kLoner);
            args.appendInt64(kRoom);
            args.appendByteArray(room);
        }),
            kAdmin),
        QStringLiteral("UserToRoomRelation not found by userId=3 and roomId=10."));
    expectRefusal(
        answer<SetPersonalGlobalPermissionsResponse>(fromWire<SetPersonalGlobalPermissionsRequest>([&](ArgList& args) {
            args.appendInt64(kMissing);
            args.appendByteArray(GlobalPermissions::allDenied().toByteArray());
        }),
            kAdmin),
        QStringLiteral("User not found by userId=42."));
}

// ---- Account security

ForceUserToChangeItsPasswordRequest forcePasswordChange(qint64 userId)
{
    return fromWire<ForceUserToChangeItsPasswordRequest>([&](ArgList& args) { args.appendInt64(userId); });
}

TEST_F(AdministrationHandlersTest, AForcedPasswordChangeGivesATemporaryPasswordAndMarksTheUser)
{
    const ForceUserToChangeItsPasswordResponse response
        = answer<ForceUserToChangeItsPasswordResponse>(forcePasswordChange(kUser), kAdmin);
    expectNoError(response);
    EXPECT_EQ(response.userId(), kUser);
    // The temporary password is 32 lower-case hexadecimal digits. Printing the value on failure
    // helps, because it differs from run to run.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(response.newTemporaryPassword()).hasMatch())
        << response.newTemporaryPassword().toStdString();
    const User user = m_engine->userEngine()->userByUserId(kUser);
    // Storage holds only a hash, so the response is where the password can be read. Hashing it
    // again proves that the user can log in with what the administrator was given.
    EXPECT_EQ(user.passwordHash(), User::passwordHashFromPassword(response.newTemporaryPassword()));
    EXPECT_TRUE(user.properties().isUserForcedToChangeItsPassword());
    // The printable form of the response leaves the temporary password out, so writing the
    // response to a log does not reveal it.
    EXPECT_FALSE(response.toString().contains(response.newTemporaryPassword()));

    expectRefusal(answer<ForceUserToChangeItsPasswordResponse>(forcePasswordChange(kMissing), kAdmin),
        QStringLiteral("User not found by userId=42."));
}

TEST_F(AdministrationHandlersTest, NoPasswordIsResetWhileADirectoryServerIsInUse)
{
    const DirectoryServerOptions& defaults = DirectoryServerOptions::defaultOptions();
    // The first argument switches the directory server on, and that alone is enough for the
    // refusal: the DN, the password and the two texts after it are empty.
    properties()->setDirectoryServerOptions(DirectoryServerOptions(true, defaults.hostPort(), true, QString(),
        QString(), QString(), QString(), false, 3600000, defaults.fieldMapping()));
    endTurn();
    // Remembered before the request, so the last check can show that the refused reset left the
    // old password in force.
    const QString hash = m_engine->userEngine()->userByUserId(kUser).passwordHash();
    const ForceUserToChangeItsPasswordResponse response
        = answer<ForceUserToChangeItsPasswordResponse>(forcePasswordChange(kUser), kAdmin);
    expectRefusal(response, QStringLiteral("User password reset is not available when using Directory Server"));
    // A refusal still names the user it concerns, while the password field stays empty.
    EXPECT_EQ(response.userId(), kUser);
    EXPECT_TRUE(response.newTemporaryPassword().isEmpty());
    EXPECT_EQ(m_engine->userEngine()->userByUserId(kUser).passwordHash(), hash);
}

TEST_F(AdministrationHandlersTest, ARenewedTokenReplacesTheUsersPreviousOne)
{
    const QByteArray first
        = answer<RenewWebApiAccessTokenResponse>(RenewWebApiAccessTokenRequest(kRequestId, kAdmin, 0), kAdmin)
              .webApiAccessToken();
    const QByteArray second
        = answer<RenewWebApiAccessTokenResponse>(RenewWebApiAccessTokenRequest(kRequestId, kAdmin, 0), kAdmin)
              .webApiAccessToken();
    // Both lengths are asserted before the tokens are compared, so two empty answers cannot be
    // mistaken for tokens.
    ASSERT_EQ(first.size(), 16);
    ASSERT_EQ(second.size(), 16);
    EXPECT_NE(first, second);
    const WebApiAccessTokens tokens = properties()->webApiAccessTokens();
    // Tokens are looked up by their SHA-1 hash, not by the bytes the client receives.
    EXPECT_EQ(tokens.userIdByToken(QCryptographicHash::hash(second, QCryptographicHash::Sha1)), kAdmin);
    // The value -1 means that no user has this token. Renewing dropped the first one, so a user
    // holds one valid token at a time.
    EXPECT_EQ(tokens.userIdByToken(QCryptographicHash::hash(first, QCryptographicHash::Sha1)), -1);

    // The gate would refuse a missing target first.
    LogCapture log;
    const std::unique_ptr<NetworkMessage> missing
        = sendPastTheGate(RenewWebApiAccessTokenRequest(kRequestId, kMissing, 0), kAdmin);
    ASSERT_NE(missing, nullptr);
    // The cast below is unchecked, so the type has to be asserted first; a refusal of another type
    // would otherwise be read as this response.
    ASSERT_EQ(missing->type(), RenewWebApiAccessTokenResponse::kType);
    // The failure is visible to the client as an empty token, and its reason is found in the
    // critical log.
    EXPECT_TRUE(static_cast<const RenewWebApiAccessTokenResponse&>(*missing).webApiAccessToken().isEmpty());
    EXPECT_TRUE(log.texts(QtCriticalMsg).contains(QStringLiteral("User not found by userId=42.")));
}

// ---- Diagnostics

TEST_F(AdministrationHandlersTest, HealthCountsConnectionsAndSessions)
{
    // Gives the administrator's session a TCP connection. It is the only session in this test,
    // hence the count of one for each in the answer.
    connectClientOf(sessionOf(kAdmin));
    const ServerHealthResponse health = answer<ServerHealthResponse>(ServerHealthRequest(kRequestId), kAdmin);
    EXPECT_EQ(health.numberOfTcpConnections(), 1);
    EXPECT_EQ(health.numberOfUserSessions(), 1);
    EXPECT_EQ(health.pelgarServerMinProtocolVersion(), 21);
    EXPECT_EQ(health.pelgarServerMaxProtocolVersion(), 21);
    // Zero is allowed because the server may have started within the same millisecond.
    EXPECT_GE(health.pelgarServerUptimeInMillis(), 0);
}

TEST_F(AdministrationHandlersTest, PingStatisticsListEveryRoommateSession)
{
    UserSession* connected = sessionOf(kUser);
    connectClientOf(connected);
    // Oldest sample first. The limit of 2 used below keeps the newest two, 20 and 40, and drops
    // the 10.
    for (const qint16 time : { 10, 20, 40 }) {
        connected->pingTimes().append(time);
    }
    // Mobile, waiting for its device to come back: listed by times, not by score.
    UserSession* mobile = createSession(kUser, ClientType::Android, QStringLiteral("device"));
    mobile->pingTimes().append(99);

    const PingTimes times = answer<PingTimesResponse>(PingTimesRequest(kRequestId, 2), kAdmin).pingTimes();
    // The administrator's own session (no samples) is listed too.
    EXPECT_EQ(times.map().values(kAdmin), QList<QList<qint16>>({ {} }));
    // The user has two sessions under one key, and their order in a multimap is not what is
    // tested. Sorting both lists makes the comparison independent of it.
    QList<QList<qint16>> userTimes = times.map().values(kUser);
    std::sort(userTimes.begin(), userTimes.end());
    EXPECT_EQ(userTimes, QList<QList<qint16>>({ { 20, 40 }, { 99 } }));
    // A limit of 0 empties the samples but still lists both sessions, so the map also tells which
    // sessions exist.
    EXPECT_EQ(answer<PingTimesResponse>(PingTimesRequest(kRequestId, 0), kAdmin).pingTimes().map().values(kUser),
        QList<QList<qint16>>({ {}, {} }));

    const QMultiMap<qint64, PingScore> scores
        = answer<PingScoresResponse>(PingScoresRequest(kRequestId), kAdmin).pingScores();
    // One score out of three sessions: the administrator's has no samples and the mobile one has
    // no connection.
    ASSERT_EQ(scores.size(), 1);
    EXPECT_EQ(scores.firstKey(), kUser);
    // This fits the mean of all three samples: 10 + 20 + 40 = 70, and 70 / 3 = 23.3 gives 23.
    EXPECT_EQ(scores.first().latencyInMillis(), 23);

    // The loner shares no room with anyone, so the map is empty. Not even the loner's own session
    // is in it.
    EXPECT_TRUE(answer<PingTimesResponse>(PingTimesRequest(kRequestId, 5), kLoner).pingTimes().map().isEmpty());
}

TEST_F(AdministrationHandlersTest, CrashReportsComeNewestFirstWithinTheLimitAndGoWhenDeleted)
{
    const QDir dir = ApplicationLogger::instance()->crashReportsDir();
    // Starts 100 seconds back so that the five stamps, 10 seconds apart, all lie in the past:
    // crash-0 is the oldest and crash-4 the newest, 60 seconds ago.
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-100);
    for (int i = 0; i < 5; ++i) {
        QFile file(dir.filePath(QStringLiteral("crash-%1.log").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("report %1 \u00e9").arg(i).toUtf8());
        // The text must be on disk before the time is set. A buffered write at closing would move
        // the modification time to now and spoil the order.
        file.flush();
        file.setFileTime(base.addSecs(i * 10), QFileDevice::FileModificationTime);
    }
    const auto reports = [&](qint32 limit) {
        return answer<ServerCrashReportsResponse>(
            fromWire<ServerCrashReportsRequest>([&](ArgList& args) { args.appendInt32(limit); }), kAdmin)
            .crashReports();
    };
    // A report is a "File:" line with the absolute path, an empty line and then the contents. The
    // accented letter shows that the file is read as UTF-8.
    const QString newest = QStringLiteral("File: ") + dir.absoluteFilePath(QStringLiteral("crash-4.log"))
        + QStringLiteral("\r\n\r\nreport 4 \u00e9");
    const QStringList two = reports(2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0), newest);
    EXPECT_TRUE(two.at(1).endsWith(QStringLiteral("report 3 \u00e9")));
    // Zero and negative limits both mean no reports, not "no limit".
    EXPECT_TRUE(reports(0).isEmpty());
    EXPECT_TRUE(reports(-1).isEmpty());

    expectNoError(
        answer<DeleteServerCrashReportsResponse>(fromWire<DeleteServerCrashReportsRequest>([](ArgList&) {}), kAdmin));
    // The limit of 10 is above the five files written, so an empty list means that none is left
    // and not that some were cut off.
    EXPECT_TRUE(reports(10).isEmpty());
}

TEST_F(AdministrationHandlersTest, ACrashTypeOtherThanTheTwoCrashesNothing)
{
    // Type 2 is answered as a success and nothing happens. Had it caused a crash, the test program
    // itself would have ended here.
    expectNoError(answer<SimulateServerCrashResponse>(SimulateServerCrashRequest(kRequestId, 2), kAdmin));
    const std::unique_ptr<NetworkMessage> refused = send(SimulateServerCrashRequest(kRequestId, 0), kUser);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(static_cast<const Response&>(*refused).error().isError());
}

} // namespace administration_handlers_test
