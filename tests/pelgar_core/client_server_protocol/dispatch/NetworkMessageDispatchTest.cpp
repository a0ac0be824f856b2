/*
 * Checks how raw payloads become message objects and how those objects are copied. The reader
 * takes a little-endian type number, or a mark followed by the type and a compressed body, then
 * hands the argument list to the class of that type. The refusal table fixes which log lines
 * appear at each stage where this can fail, and the tests after it cover compressed bodies that
 * are accepted and the cloning of messages through their base class.
 */
#include "AllNetworkMessages.h"

#include "ArgList.h"
#include "FlatSet.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QtEndian>

#include <memory>
#include <typeinfo>

namespace network_message_dispatch_test {

using namespace client_server_protocol;

namespace {

// The mark 0x7F00 comes first, low byte first, hence 00 7f. The type follows in the same order, so
// "0300" is type 3.
QByteArray compressedPayload(const char* typeHex, const QByteArray& compressedBody)
{
    return QByteArray::fromHex("007f") + QByteArray::fromHex(typeHex) + compressedBody;
}

// qCompress puts the uncompressed size in the first four bytes, big-endian. Overwriting them makes
// the body declare a false size while its compressed data stays intact. The argument must hold at
// least those four bytes; it is taken by value, so the caller's array is unchanged.
QByteArray declaringSize(QByteArray compressed, quint32 size)
{
    qToBigEndian(size, compressed.data());
    return compressed;
}

// A message of any type number, to see clone refuse numbers that name no class.
class StrayMessage : public NetworkMessage {
public:
    explicit StrayMessage(qint16 type)
        : NetworkMessage(NetworkMessageType(type), false)
    {
    }
    // These two overrides only make the class concrete; the test that uses it looks at nothing but
    // the result of clone and the log.
    ArgList toArgs() const override { return ArgList(); }
    QString toString() const override { return QString(); }
};

} // namespace

struct Refusal {
    const char* what;
    QByteArray payload;
    // The exact critical lines in the order they are logged, not just a selection.
    QStringList log;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const Refusal& c, std::ostream* os)
{
    *os << c.what;
}

class RefusalTest : public testing::TestWithParam<Refusal> { };

// Every refusal is one or two critical lines from the reader (and the class) and no message.
TEST_P(RefusalTest, RefusesWithItsLogLines)
{
    const Refusal& c = GetParam();
    LogCapture log;
    const std::unique_ptr<NetworkMessage> message(NetworkMessage::createFromByteArray(c.payload));
    EXPECT_FALSE(message);
    EXPECT_EQ(log.texts(QtCriticalMsg), c.log);
    // The line above looks at critical lines alone; comparing the total as well shows that nothing
    // was logged at another level.
    EXPECT_EQ(log.count(), c.log.size());
    const QList<LogCapture::Entry> entries = log.entries();
    // An ASSERT, because last() must not be called on an empty list.
    ASSERT_FALSE(entries.isEmpty());
    // The reader's own line is the last, and says where it comes from.
    EXPECT_TRUE(entries.last().function.contains(QLatin1String("NetworkMessage::createFromByteArray")))
        << entries.last().function.toStdString();
}

// After the type, an item is a kind byte and its value: 06 05000000 is the Int32 5, and 08 takes
// eight bytes. A plain body that cannot be split into items stops at "Cannot create args". A
// compressed body that fails to inflate goes on as an empty list, so the refusal comes from the
// class, with two lines. In the row that declares 3 bytes, the body really inflates to 14. A size
// above 64 MiB is refused before any class sees it.
INSTANTIATE_TEST_SUITE_P(Payloads, RefusalTest,
    testing::Values(
        Refusal { "one byte", QByteArray::fromHex("03"), { "Cannot read quint16 from serializedNetworkMessage" } },
        Refusal {
            "the mark alone", QByteArray::fromHex("007f"), { "Cannot read quint16 from serializedNetworkMessage" } },
        Refusal { "the mark and one byte", QByteArray::fromHex("007f03"),
            { "Cannot read quint16 from serializedNetworkMessage" } },
        Refusal { "type 0", QByteArray::fromHex("0000"), { "Unexpected typeValue= 0" } },
        Refusal { "a gap of the table", QByteArray::fromHex("0500 0605000000"),
            { "Unexpected value: 5", "Unexpected typeValue= 5" } },
        Refusal { "the largest number", QByteArray::fromHex("ffff"),
            { "Unexpected value: 65535", "Unexpected typeValue= 65535" } },
        Refusal { "a compressed type 0", QByteArray::fromHex("007f0000"), { "Unexpected typeValue= 0" } },
        Refusal { "the mark twice", QByteArray::fromHex("007f007f 0000000a789c"),
            { "NetworkMessageWithCompressedArgsDataMark is unexpected" } },
        Refusal {
            "a last item cut short", QByteArray::fromHex("0300 0605000000 08e8030000"), { "Cannot create args" } },
        Refusal { "a negative length", QByteArray::fromHex("4600 1affffffff"), { "Cannot create args" } },
        Refusal { "a negative count", QByteArray::fromHex("0100 0601000000 0615000000 1a00000000 050000 0effffffff"),
            { "Cannot create args" } },
        Refusal { "a compressed body that does not inflate",
            compressedPayload("0300", QByteArray::fromHex("000000ff0102")),
            { "Wrong args: \"ArgList[]\"", "Cannot create PingRequest from QByteArray" } },
        Refusal { "a compressed body that inflates beyond what it declares",
            compressedPayload(
                "0300", declaringSize(qCompress(QByteArray::fromHex("0605000000 08e803000000000000")), 3)),
            { "Wrong args: \"ArgList[]\"", "Cannot create PingRequest from QByteArray" } },
        Refusal { "a compressed body that declares more than 64 MiB",
            compressedPayload("0300", declaringSize(qCompress(QByteArray(1000, '\0')), 64 * 1024 * 1024 + 1)),
            { "Compressed body of 67108865 bytes, more than 67108864" } },
        Refusal { "a login of the id alone", QByteArray::fromHex("0700 0605000000"),
            { "Wrong args: \"ArgList[Int32:5]\"", "Cannot create LoginRequest from QByteArray" } },
        Refusal { "a handshake without its version", QByteArray::fromHex("0100 0601000000"),
            { "\"Cannot read qint32 by index 1\"", "Cannot create HandshakeRequest from QByteArray" } }));

TEST(NetworkMessageDispatchTest, CompressedBodiesAreReadFromAnyone)
{
    // Three items: the id 5, the timestamp 1000 (e8 03, low byte first) and the round-trip time 7.
    const QByteArray body = QByteArray::fromHex("0605000000 08e803000000000000 040700");
    LogCapture log;
    const std::unique_ptr<NetworkMessage> ping(
        NetworkMessage::createFromByteArray(compressedPayload("0300", qCompress(body))));
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->toString(),
        QStringLiteral(
            "PingRequest[requestId()=5, m_clientTimestampUtcInMillis=1000, m_previousRoundTripTimeInMillis=7]"));
    // A type that reads any list survives a body that does not inflate.
    const std::unique_ptr<NetworkMessage> sync(
        NetworkMessage::createFromByteArray(compressedPayload("4500", QByteArray::fromHex("00000010ffff"))));
    // Type 0x45 is 69. The broken body arrives as an empty list, as in the refusal table, but this
    // class accepts that, so there is a message and no log line.
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->toString(), QStringLiteral("DataSyncRequiredEvent[]"));
    // The capture has been open since the start of the test, so this covers both messages.
    EXPECT_EQ(log.count(), 0);
}

TEST(NetworkMessageDispatchTest, CloneKeepsTheClassAndSharesThePayload)
{
    const QByteArray key(32, 'k');
    const ResponseError denied(QStringLiteral("Permission denied."));
    std::vector<std::unique_ptr<NetworkMessage>> messages;
    messages.emplace_back(new HandshakeRequest(1, 21, HostPort(QStringLiteral("h"), 4000), FlatSet<qint16> { 1 }));
    messages.emplace_back(new HandshakeResponse(2, denied));
    messages.emplace_back(new PingRequest(3, 1000, 7));
    messages.emplace_back(new PingResponse(4, 1000, 2000));
    messages.emplace_back(new InitConnectionRequest(5, key));
    messages.emplace_back(new InitConnectionResponse(6, InitConnectionResponse::Success));
    messages.emplace_back(
        new LoginRequest(7, QStringLiteral("kim"), QStringLiteral("pw"), ClientType::Web, QStringLiteral("tok"), true));
    messages.emplace_back(new LogoutRequest(8));
    messages.emplace_back(new LogoutResponse(9, denied));
    messages.emplace_back(new SetUserSessionSettingsRequest(10, UserSessionSettings(true, false, true)));
    messages.emplace_back(new SetUserSessionSettingsResponse(11, denied));
    messages.emplace_back(new ServerErrorEvent(QStringLiteral("Permission denied.")));
    messages.emplace_back(new UdpCryptKeyChangedEvent(key));
    messages.emplace_back(new DataSyncRequiredEvent(false));
    // The last two are default-constructed and repeat types already in the list, so that cloning
    // is also tried on messages without content.
    messages.emplace_back(new PingResponse());
    messages.emplace_back(new LoginRequest());

    QSet<qint16> types;
    for (const std::unique_ptr<NetworkMessage>& message : messages) {
        types.insert(message->type().value());
        const std::unique_ptr<NetworkMessage> clone(message->clone());
        ASSERT_TRUE(clone) << message->toString().toStdString();
        // typeid of the dereferenced pointers gives the run-time class, so a clone made as some
        // base class would fail here even if its type number matched.
        EXPECT_EQ(typeid(*clone), typeid(*message));
        EXPECT_EQ(clone->type(), message->type());
        EXPECT_EQ(clone->isNull(), message->isNull());
        EXPECT_EQ(clone->toString(), message->toString());
        EXPECT_EQ(clone->toByteArray(true), message->toByteArray(true));
    }
    // Sixteen messages, two of them with a repeated type, leave 14. The count guards against a
    // message in the list reporting another one's type.
    EXPECT_EQ(types.size(), 14);

    // The clone shares the key's bytes with its source, and outlives it.
    const auto* event = new UdpCryptKeyChangedEvent(key);
    std::unique_ptr<NetworkMessage> clone(event->clone());
    // Compares addresses, not contents: equal pointers show that the bytes were not copied.
    // constData() is needed because data() could detach the array and give it a new address.
    EXPECT_EQ(static_cast<UdpCryptKeyChangedEvent*>(clone.get())->udpCryptKey().constData(),
        event->udpCryptKey().constData());
    // The source is held by a raw pointer so that it can be destroyed here, while the clone is
    // still in use.
    delete event;
    EXPECT_EQ(static_cast<UdpCryptKeyChangedEvent*>(clone.get())->udpCryptKey(), key);
}

TEST(NetworkMessageDispatchTest, CloneRefusesNumbersWithoutAClass)
{
    // Type 0 and the compression mark have lines of their own; other numbers without a class fall
    // into the general case. The number is printed signed here, so -1 stays -1, while the reader
    // reports the same bits, ffff, as 65535.
    const QList<std::pair<qint16, QString>> cases {
        { 0, "Unknown is unexpected" },
        { 0x7F00, "NetworkMessageWithCompressedArgsDataMark is unexpected" },
        { 5, "Unhandled case: \"5\"" },
        { 381, "Unhandled case: \"381\"" },
        { -1, "Unhandled case: \"-1\"" },
    };
    for (const auto& [type, line] : cases) {
        LogCapture log;
        // clone() returns a raw pointer that the caller would own; null means there is nothing to
        // delete.
        EXPECT_EQ(StrayMessage(type).clone(), nullptr) << type;
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { line });
    }
}

} // namespace network_message_dispatch_test
