/*
 * Checks the connection, login, ping, session and server-event messages against payloads written
 * by hand in hex. A payload goes through readPayload(), which captures the critical log while
 * NetworkMessage builds the message, and both come back together in a Read. The table test
 * compares log and text, then writes valid messages out and reads them again, plain and
 * compressed. The single tests go on through as() to the concrete class and check getters,
 * defaults, values that are dropped or normalised on the way, and what the printed text keeps
 * back.
 */
#include "DataSyncRequiredEvent.h"
#include "HandshakeRequest.h"
#include "HandshakeResponse.h"
#include "InitConnectionRequest.h"
#include "InitConnectionResponse.h"
#include "LoginRequest.h"
#include "LogoutRequest.h"
#include "LogoutResponse.h"
#include "PingRequest.h"
#include "PingResponse.h"
#include "ServerErrorEvent.h"
#include "SetUserSessionSettingsRequest.h"
#include "SetUserSessionSettingsResponse.h"
#include "UdpCryptKeyChangedEvent.h"

#include "ArgList.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace connection_messages_test {

using namespace client_server_protocol;

namespace {

// What a response without an error prints for it; table rows place it straight after the request
// id. Ping answers print it too, although their payloads hold no error item.
const QString kNoError = QStringLiteral("m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=]");

// Reads a payload written out by hand; logs what the reading logged.
struct Read {
    // Owns the message; null when the payload was refused.
    std::unique_ptr<NetworkMessage> message;
    QStringList log;
};

// Returns the message and the critical log lines together, so that a test can tell a silent
// success, a success that logged a bad value, and a refusal.
Read readPayload(const QByteArray& payload)
{
    // The capture has to exist before the message is created, or lines logged during reading would
    // be missed.
    LogCapture log;
    Read read;
    // createFromByteArray() hands back a raw pointer, and the Read takes ownership of it.
    read.message.reset(NetworkMessage::createFromByteArray(payload));
    read.log = log.texts(QtCriticalMsg);
    return read;
}

// QByteArray::fromHex() skips characters that are not hex digits, so the spaces in the payloads
// only mark where the type and the items begin.
Read readHex(const char* hex)
{
    return readPayload(QByteArray::fromHex(hex));
}

// Gives the message as its concrete class. The reference points into the Read, so it is valid only
// while that Read lives; a test that passes a temporary Read must copy the message in the same
// statement.
template <typename M> const M& as(const Read& read)
{
    const M* message = dynamic_cast<const M*>(read.message.get());
    // The cast gives null both for another class and for a refused payload, whose message pointer
    // is already null.
    if (!message) {
        ADD_FAILURE() << "not the expected class";
        // ADD_FAILURE() marks the test failed but does not stop it, so the caller still needs a
        // valid object; a default-built one that outlives the call serves.
        static const M null;
        return null;
    }
    return *message;
}

} // namespace

// One row of the table: a payload in hex, including its leading message type, and what reading it
// must give.
struct PayloadCase {
    const char* what;
    const char* hex;
    QString text; // empty: refused
    // Expected critical lines in order. A row can have both a text and a log, when a bad value is
    // logged but the message is still accepted.
    QStringList log;
    // False where the class writes what it cannot read back the same (null settings are
    // written as three false flags).
    bool readsBackAsWritten = true;
};

// GoogleTest finds this function by argument type and prints the row's name in its reports instead
// of the object's raw bytes.
void PrintTo(const PayloadCase& c, std::ostream* os)
{
    *os << c.what;
}

class ConnectionPayloadTest : public testing::TestWithParam<PayloadCase> { };

// Each payload is read into its class and printed; a valid message reads back the same
// from what it writes, plain and compressed.
TEST_P(ConnectionPayloadTest, ReadsPrintsAndRoundTrips)
{
    const PayloadCase& c = GetParam();
    const Read read = readHex(c.hex);
    // Compared before the early return below, so refused payloads have their log checked as well.
    EXPECT_EQ(read.log, c.log);
    if (c.text.isEmpty()) {
        EXPECT_FALSE(read.message);
        return;
    }
    // Fatal on purpose, since the lines below dereference the pointer.
    ASSERT_TRUE(read.message);
    EXPECT_FALSE(read.message->isNull());
    EXPECT_EQ(read.message->toString(), c.text);
    if (!c.readsBackAsWritten) {
        return;
    }
    // Both forms must read back alike, so compression may not change the content.
    for (const bool allowCompression : { false, true }) {
        const Read again = readPayload(read.message->toByteArray(allowCompression));
        ASSERT_TRUE(again.message);
        EXPECT_EQ(again.message->type(), read.message->type());
        EXPECT_EQ(again.message->toString(), c.text);
        // The second writing is compared with the first, not with the row's hex, because reading
        // may normalise: the handshake row lists type 1 twice, and the repeat is not written back.
        EXPECT_EQ(again.message->toArgs().toByteArray(), read.message->toArgs().toByteArray());
    }
}

// A payload is a little-endian type followed by items, each a tag byte and its value. In the ping
// row, 0300 is the type, 06 05000000 the Int32 5, 08 e803000000000000 the Int64 1000 and 04 0700
// an Int16 7. Trailing items may be absent in some classes and then take defaults, but a present
// item of the wrong type refuses the message. Login shows the steps: with four items the client
// type stays Unknown although 04 was sent, with five it is Android, and the certificate flag is
// true until a sixth item says otherwise.
INSTANTIATE_TEST_SUITE_P(ConnectionMessages, ConnectionPayloadTest,
    testing::Values(
        PayloadCase { "handshake with every item",
            "0100 0601000000 0615000000 1a0100000068 05a00f 0e04000000 007f010001000300",
            "HandshakeRequest[requestId()=1, m_clientProtocolVersion=21, m_pelgarServerHostPort=HostPort[m_host=h, "
            "m_port=4000], m_networkMessageTypesSupportedByClient={1,3,32512}]",
            {} },
        PayloadCase { "handshake of version and id alone", "0100 0601000000 0615000000",
            "HandshakeRequest[requestId()=1, m_clientProtocolVersion=21, m_pelgarServerHostPort=HostPort[m_host=, "
            "m_port=0], m_networkMessageTypesSupportedByClient={}]",
            {} },
        PayloadCase { "handshake with a host and no port", "0100 0601000000 0615000000 1a0100000068", {},
            { "\"Cannot read quint16 by index 3\"", "Cannot create HandshakeRequest from QByteArray" } },
        PayloadCase { "handshake answer",
            "0200 0605000000 1800000000 041500 041500 1a00000000 050000 1802000000 0abc 0e02000000 00000100",
            "HandshakeResponse[m_requestId=5, " + kNoError
                + ", m_minProtocolVersionSupportedByServer=21, m_maxProtocolVersionSupportedByServer=21, "
                  "m_redirectHostPort=HostPort[Null], QString(m_pelgarServerId.toHex())=0abc, "
                  "m_networkMessageTypesSupportedByServer={0,1}]",
            {} },
        PayloadCase { "handshake answer with a redirect and no identity",
            "0200 0605000000 1800000000 041500 041500 1a0100000068 05a00f",
            "HandshakeResponse[m_requestId=5, " + kNoError
                + ", m_minProtocolVersionSupportedByServer=21, m_maxProtocolVersionSupportedByServer=21, "
                  "m_redirectHostPort=HostPort[m_host=h, m_port=4000], QString(m_pelgarServerId.toHex())=, "
                  "m_networkMessageTypesSupportedByServer={}]",
            {} },
        PayloadCase { "ping", "0300 0605000000 08e803000000000000 040700",
            "PingRequest[requestId()=5, m_clientTimestampUtcInMillis=1000, m_previousRoundTripTimeInMillis=7]", {} },
        PayloadCase { "ping of an older client", "0300 0605000000 08e803000000000000",
            "PingRequest[requestId()=5, m_clientTimestampUtcInMillis=1000, m_previousRoundTripTimeInMillis=0]", {} },
        PayloadCase { "ping with a wide round trip", "0300 0605000000 08e803000000000000 0607000000", {},
            { "Wrong args: \"ArgList[Int32:5, Int64:1000, Int32:7]\"", "Cannot create PingRequest from QByteArray" } },
        PayloadCase { "ping answer", "0400 0605000000 08e803000000000000 08d007000000000000",
            "PingResponse[m_requestId=5, " + kNoError
                + ", m_clientTimestampUtcInMillis=1000, m_serverTimestampUtcInMillis=2000]",
            {} },
        PayloadCase { "ping answer without the server's clock", "0400 0605000000 08e803000000000000",
            "PingResponse[m_requestId=5, " + kNoError
                + ", m_clientTimestampUtcInMillis=1000, m_serverTimestampUtcInMillis=0]",
            {} },
        PayloadCase { "init connection",
            "4e00 0605000000 1820000000 0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
            "InitConnectionRequest[requestId()=5, m_userSessionId.size()=32]", {} },
        PayloadCase { "init connection answer", "0600 0605000000 0201",
            "InitConnectionResponse[m_requestId=5, " + kNoError + ", m_status=1]", {} },
        PayloadCase { "init connection answer of an undefined status", "0600 0605000000 0202",
            "InitConnectionResponse[m_requestId=5, " + kNoError + ", m_status=3]", { "Unexpected statusValue: 2" } },
        PayloadCase { "login", "0700 0605000000 1a030000006b696d 1a020000007077 0204 1a03000000746f6b 0100",
            "LoginRequest[requestId()=5, m_userName=kim, m_clientType.name()=Android, m_clientDeviceToken.size()=3, "
            "m_isClientSignedByProductionCertificate=false]",
            {} },
        PayloadCase { "login of four items", "0700 0605000000 1a030000006b696d 1a020000007077 0204",
            "LoginRequest[requestId()=5, m_userName=kim, m_clientType.name()=Unknown, m_clientDeviceToken.size()=0, "
            "m_isClientSignedByProductionCertificate=true]",
            {} },
        PayloadCase { "login of five items", "0700 0605000000 1a030000006b696d 1a020000007077 0204 1a03000000746f6b",
            "LoginRequest[requestId()=5, m_userName=kim, m_clientType.name()=Android, m_clientDeviceToken.size()=3, "
            "m_isClientSignedByProductionCertificate=true]",
            {} },
        PayloadCase { "login with a Bool for the client type",
            "0700 0605000000 1a030000006b696d 1a020000007077 0101 1a03000000746f6b", {},
            { "Wrong args: \"ArgList[Int32:5, String[kim], String[pw], Bool:true, String[tok]]\"",
                "Cannot create LoginRequest from QByteArray" } },
        PayloadCase { "logout", "9f00 0605000000", "LogoutRequest[requestId()=5]", {} },
        PayloadCase {
            "logout answer", "a000 0605000000 1800000000", "LogoutResponse[m_requestId=5, " + kNoError + "]", {} },
        PayloadCase { "session settings", "0900 0605000000 1806000000 010101000101",
            "SetUserSessionSettingsRequest[requestId()=5, m_userSessionSettings=UserSessionSettings["
            "m_isVoiceEchoEnabled=true, m_isScreenSharingEchoEnabled=false, m_isVideoEchoEnabled=true]]",
            {} },
        PayloadCase { "session settings that do not decode", "0900 0605000000 1801000000 06",
            "SetUserSessionSettingsRequest[requestId()=5, m_userSessionSettings=UserSessionSettings[Null]]",
            { "Cannot create ArgList from QByteArray" }, false },
        PayloadCase { "refused session settings",
            "0a00 0605000000 1819000000 0201 1a12000000 5065726d697373696f6e2064656e6965642e",
            "SetUserSessionSettingsResponse[m_requestId=5, m_error=ResponseError[m_errorCode.name()=CommonError, "
            "m_errorText=Permission denied.]]",
            {} },
        PayloadCase { "server error", "4600 1a12000000 5065726d697373696f6e2064656e6965642e",
            "ServerErrorEvent[m_explanation=Permission denied.]", {} },
        PayloadCase { "udp key", "9900 1820000000 0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
            "UdpCryptKeyChangedEvent[m_udpCryptKey.size()=32]", {} },
        PayloadCase { "data sync", "4500", "DataSyncRequiredEvent[]", {} },
        PayloadCase { "data sync with items it ignores", "4500 0605000000", "DataSyncRequiredEvent[]", {} }));

TEST(ConnectionMessagesTest, HandshakeSetsAreNormalised)
{
    // The list arrives as 32512, 1, 1, 3 and is kept as a sorted set. Written back it takes 11
    // bytes: one for the tag, four for the count 3, and two for each of the three values. The
    // message is copied here because the Read is a temporary.
    const HandshakeRequest request
        = as<HandshakeRequest>(readHex("0100 0601000000 0615000000 1a0100000068 05a00f 0e04000000 007f010001000300"));
    EXPECT_EQ(request.networkMessageTypesSupportedByClient().list(), (QList<qint16> { 1, 3, 32512 }));
    // 0x7F00 is 32512, sent low byte first as 007f.
    EXPECT_TRUE(request.networkMessageTypesSupportedByClient().contains(0x7F00));
    // Written back ascending, without the repeat.
    EXPECT_EQ(request.toArgs().toByteArray().right(11), QByteArray::fromHex("0e03000000 0100 0300 007f"));
    // Without the address items, the address is empty but not null.
    const HandshakeRequest old = as<HandshakeRequest>(readHex("0100 0601000000 0615000000"));
    EXPECT_FALSE(old.pelgarServerHostPort().isNull());
}

// A blank host or a port of 0 does not refuse the answer. The redirect alone becomes null, and
// nothing is logged.
TEST(ConnectionMessagesTest, HandshakeAnswerKeepsOnlyAValidRedirect)
{
    // Host "   " with port 4000, and host "h" with port 0.
    for (const char* redirect : { "1a03000000202020 05a00f", "1a0100000068 050000" }) {
        // The prefix holds the request id, an empty error and the two protocol versions; the
        // redirect's host and port must follow in that order.
        const QByteArray payload
            = QByteArray::fromHex("0200 0605000000 1800000000 041500 041500") + QByteArray::fromHex(redirect);
        const Read read = readPayload(payload);
        // The cast inside as() also proves that the message itself was accepted.
        EXPECT_TRUE(as<HandshakeResponse>(read).redirectHostPort().isNull()) << redirect;
        EXPECT_TRUE(read.log.isEmpty());
    }
    // Built from an error, the answer keeps its other fields at zero, null or empty but still
    // writes them. The last 18 bytes are the empty host (5), port 0 (3), the empty server id (5)
    // and the empty type list (5).
    const HandshakeResponse refused(5, ResponseError(QStringLiteral("Permission denied.")));
    EXPECT_EQ(refused.minProtocolVersionSupportedByServer(), 0);
    EXPECT_TRUE(refused.redirectHostPort().isNull());
    EXPECT_TRUE(refused.pelgarServerId().isEmpty());
    EXPECT_TRUE(refused.networkMessageTypesSupportedByServer().isEmpty());
    // A null redirect is written as an empty host and port 0.
    EXPECT_EQ(refused.toArgs().toByteArray().right(18), QByteArray::fromHex("1a00000000 050000 1800000000 0e00000000"));
}

// The written form of these two responses has no place for the error, so it exists only in the
// object that was built with it. A reader gets the default error, which means NoError.
TEST(ConnectionMessagesTest, ResponsesWithoutAnErrorItemLoseTheirError)
{
    const ResponseError denied(QStringLiteral("Permission denied."));
    const Read ping = readPayload(PingResponse(5, denied).toByteArray(false));
    EXPECT_EQ(as<PingResponse>(ping).error(), ResponseError());
    EXPECT_EQ(as<PingResponse>(ping).requestId(), 5);
    const Read init = readPayload(InitConnectionResponse(5, denied).toByteArray(false));
    EXPECT_EQ(as<InitConnectionResponse>(init).error(), ResponseError());
    // With the error gone, the status is what still tells the receiver that the connection was not
    // set up.
    EXPECT_EQ(as<InitConnectionResponse>(init).status(), InitConnectionResponse::UnknownError);
    // The outcome-only responses carry it.
    const Read logout = readPayload(LogoutResponse(5, denied).toByteArray(false));
    EXPECT_EQ(as<LogoutResponse>(logout).error(), denied);
}

TEST(ConnectionMessagesTest, LoginTextNeverShowsThePassword)
{
    const LoginRequest login(
        5, QStringLiteral("kim"), QStringLiteral("s3cr3t-pass"), ClientType::Web, QStringLiteral("tok"), true);
    EXPECT_FALSE(login.toString().contains(QLatin1String("s3cr3t")));
    // The password has 11 characters, so this also keeps its length out of the text, unlike the
    // device token, whose size is printed. No other field here yields an 11.
    EXPECT_FALSE(login.toString().contains(QLatin1String("11")));
    const Read read = readPayload(login.toByteArray(false));
    // The password is held back from the text only; the payload still carries it.
    EXPECT_EQ(as<LoginRequest>(read).password(), QStringLiteral("s3cr3t-pass"));
    // An undefined client type is logged where it is converted and read as Unknown.
    const Read odd = readHex("0700 0605000000 1a030000006b696d 1a020000007077 0209 1a00000000");
    EXPECT_EQ(as<LoginRequest>(odd).clientType(), ClientType::Unknown);
    // An Int8 with an undefined value costs one log line and the message survives, whereas an item
    // of another type in that place refuses the login.
    EXPECT_EQ(odd.log, QStringList { "Unexpected intValue: 9" });
}

TEST(ConnectionMessagesTest, NullMessagesAndConstructors)
{
    EXPECT_EQ(LoginRequest().toString(), QStringLiteral("LoginRequest[Null]"));
    // This response prints its own fields even when null, where the login request above prints
    // Null alone.
    EXPECT_EQ(PingResponse().toString(),
        QStringLiteral("PingResponse[Null, m_clientTimestampUtcInMillis=0, m_serverTimestampUtcInMillis=0]"));
    EXPECT_EQ(InitConnectionResponse().status(), InitConnectionResponse::UnknownError);
    EXPECT_EQ(DataSyncRequiredEvent().toString(), QStringLiteral("DataSyncRequiredEvent[Null]"));
    // The event has no fields that could show whether it is valid, so the constructor argument
    // decides it: false makes a real event, the default a null one.
    EXPECT_EQ(DataSyncRequiredEvent(false).toString(), QStringLiteral("DataSyncRequiredEvent[]"));
    EXPECT_FALSE(ServerErrorEvent(QStringLiteral("x")).isNull());
    EXPECT_EQ(UdpCryptKeyChangedEvent(QByteArray(32, 'k')).toString(),
        QStringLiteral("UdpCryptKeyChangedEvent[m_udpCryptKey.size()=32]"));
    // The address and the type set are passed as objects; the set is given out of order, which is
    // allowed.
    const HandshakeRequest handshake(1, 21, HostPort(QStringLiteral("h"), 1), FlatSet<qint16> { 3, 1 });
    EXPECT_EQ(handshake.type(), NetworkMessageType::HandshakeRequest);
    EXPECT_TRUE(handshake.isRequest());
    // Request and response are properties of the class, so even null messages answer correctly. An
    // event is neither.
    EXPECT_TRUE(LogoutResponse().isResponse());
    EXPECT_FALSE(ServerErrorEvent().isRequest() || ServerErrorEvent().isResponse());
}

// A large body of a compressible type travels compressed and reads back.
TEST(ConnectionMessagesTest, LargeLoginTravelsCompressed)
{
    // 400 equal letters make the body both long and easy to compress.
    const LoginRequest login(
        5, QString(400, QLatin1Char('k')), QStringLiteral("pw"), ClientType::Android, QStringLiteral("tok"), false);
    const QByteArray payload = login.toByteArray(true);
    // A compressed payload starts with the marker type 0x7F00, and the real type, here 0700 for
    // login, follows it uncompressed.
    EXPECT_EQ(payload.left(4), QByteArray::fromHex("007f 0700"));
    // The user name alone would take 400 bytes in plain form, so a size below 200 shows that the
    // body was really compressed.
    EXPECT_LT(payload.size(), 200);
    const Read read = readPayload(payload);
    EXPECT_EQ(as<LoginRequest>(read).userName(), login.userName());
    // Comparing the written items covers the fields that the name check leaves out, among them the
    // password and the token.
    EXPECT_EQ(read.message->toArgs().toByteArray(), login.toArgs().toByteArray());
}

} // namespace connection_messages_test
