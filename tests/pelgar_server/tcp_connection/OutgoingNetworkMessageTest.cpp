#include "OutgoingNetworkMessage.h"

#include "ArgList.h"
#include "CreateTextMessageResponse.h"
#include "DataFrame.h"
#include "DataSyncRequiredEvent.h"
#include "LogCapture.h"
#include "RoomSet.h"
#include "RoomsByRoomIdsResponse.h"
#include "ServerErrorEvent.h"
#include "SharedBodyTail.h"
#include "UdpCryptKeyChangedEvent.h"
#include "UserPictureResponse.h"
#include "UsersToRoomsChartResponse.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <memory>

namespace outgoing_network_message_test {

using namespace client_server_protocol;

constexpr qint32 kLimit = OutgoingNetworkMessage::kMaxFrameDataLength;

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / qsizetype(sizeof(quint32)));
    return bytes;
}

// The one message the frame carries, as a reader of the protocol takes it.
std::unique_ptr<NetworkMessage> readBack(const QByteArray& frame)
{
    QByteArray buffer = frame;
    const DataFrame dataFrame = DataFrame::readFrom(&buffer, kLimit);
    EXPECT_FALSE(dataFrame.isNull());
    EXPECT_TRUE(buffer.isEmpty());
    return std::unique_ptr<NetworkMessage>(NetworkMessage::createFromByteArray(dataFrame.data()));
}

QStringList oversizeLines(const LogCapture& log)
{
    return log.texts(QtWarningMsg).filter(QStringLiteral("bytes a frame carries;"));
}

// A payload of exactly the limit goes as it is; one byte more never leaves as a frame.
TEST(OutgoingNetworkMessageTest, APayloadOfTheLimitIsSentAndOneByteMoreIsNot)
{
    // The key's length prefix and the message's head take the rest of the payload.
    QByteArray key = randomBytes(kLimit - 64);
    key.append(kLimit - UdpCryptKeyChangedEvent(key).toByteArray(false).size(), 'k');
    ASSERT_EQ(UdpCryptKeyChangedEvent(key).toByteArray(false).size(), kLimit);

    LogCapture log;
    const QByteArray fits = OutgoingNetworkMessage::make(UdpCryptKeyChangedEvent(key))->frame(false);
    EXPECT_EQ(fits.size(), 16 + kLimit);
    EXPECT_EQ(readBack(fits)->type(), NetworkMessageType::UdpCryptKeyChangedEvent);
    EXPECT_TRUE(oversizeLines(log).isEmpty());

    const QByteArray over = OutgoingNetworkMessage::make(UdpCryptKeyChangedEvent(key + 'k'))->frame(false);
    EXPECT_EQ(readBack(over)->type(), NetworkMessageType::DataSyncRequiredEvent);
}

// What replaces a message too large for a frame, for a client with and without compression:
// for a client that takes compression only the compressed payload counts, whatever it inflates
// to (a reader bounds the frame, not the body), and a message is logged once with its size
// whatever forms are asked for.
TEST(OutgoingNetworkMessageTest, AMessageTooLargeForAFrameIsReplacedByWhatTellsTheClient)
{
    struct Case {
        const char* name;
        std::shared_ptr<const NetworkMessage> message;
        NetworkMessageType::Value plainAs;
        NetworkMessageType::Value compressedAs;
        // Whether the compressed frame carries the message itself rather than its replacement.
        bool isCompressedWhole;
    };
    const QString longError(kLimit, QChar('e'));
    const Case cases[] = {
        // Inflates to twice a frame but compresses to a few KiB: only a client without
        // compression misses it.
        { "answer with an error item", std::make_shared<CreateTextMessageResponse>(77, ResponseError(longError)),
            NetworkMessageType::CreateTextMessageResponse, NetworkMessageType::CreateTextMessageResponse, true },
        { "event that compresses", std::make_shared<UdpCryptKeyChangedEvent>(QByteArray(kLimit + 1, 'k')),
            NetworkMessageType::DataSyncRequiredEvent, NetworkMessageType::UdpCryptKeyChangedEvent, true },
        // Never compressed, and without an error item.
        { "answer without an error item",
            std::make_shared<UserPictureResponse>(78, UserPictureResponse::CreatedOrUpdated, 5,
                UserPicture(5, randomBytes(kLimit), UserPictureProperties(), 1, 1)),
            NetworkMessageType::ServerErrorEvent, NetworkMessageType::ServerErrorEvent, false },
        { "event that does not compress", std::make_shared<UdpCryptKeyChangedEvent>(randomBytes(kLimit + 1)),
            NetworkMessageType::DataSyncRequiredEvent, NetworkMessageType::DataSyncRequiredEvent, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const OutgoingNetworkMessage outgoing(c.message);
        const QByteArray plain = outgoing.frame(false);
        const QByteArray compressed = outgoing.frame(true);
        ASSERT_LE(plain.size(), 16 + kLimit);
        ASSERT_LE(compressed.size(), 16 + kLimit);
        const std::unique_ptr<NetworkMessage> plainMessage = readBack(plain);
        ASSERT_TRUE(plainMessage);
        EXPECT_EQ(plainMessage->type(), c.plainAs);
        const std::unique_ptr<NetworkMessage> compressedMessage = readBack(compressed);
        ASSERT_TRUE(compressedMessage);
        EXPECT_EQ(compressedMessage->type(), c.compressedAs);
        if (c.isCompressedWhole) {
            EXPECT_EQ(compressedMessage->toArgs().toByteArray(), c.message->toArgs().toByteArray());
        }

        if (plainMessage->isResponse()) {
            const auto& response = static_cast<const Response&>(*plainMessage);
            EXPECT_EQ(response.requestId(), static_cast<const Response&>(*c.message).requestId());
            EXPECT_EQ(response.error().errorCode(), ResponseErrorCode::ServerError);
            EXPECT_TRUE(response.error().errorText().startsWith(QStringLiteral("The answer ")));
        } else if (c.plainAs == NetworkMessageType::ServerErrorEvent) {
            EXPECT_TRUE(static_cast<const ServerErrorEvent&>(*plainMessage)
                            .explanation()
                            .startsWith(QStringLiteral("The answer UserPictureResponse of ")));
        }
        const QStringList lines = oversizeLines(log);
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.first().startsWith(c.message->type().name() + QStringLiteral(" of ")))
            << lines.first().toStdString();
    }
}

// A run goes on the wire as its messages would one after another, each in the form the client
// takes (compressed or not), and it answers no request.
TEST(OutgoingNetworkMessageTest, ARunIsItsMessagesFramedOneAfterAnother)
{
    const QList<SharedOutgoingNetworkMessage> messages {
        OutgoingNetworkMessage::make(UdpCryptKeyChangedEvent(QByteArray(64 * 1024, 'k'))),
        OutgoingNetworkMessage::make(DataSyncRequiredEvent(false)),
        OutgoingNetworkMessage::make(UdpCryptKeyChangedEvent(randomBytes(1024))),
    };
    const SharedOutgoingNetworkMessage run = OutgoingNetworkMessage::runOf(messages);
    for (const bool allowCompression : { false, true }) {
        QByteArray expected;
        for (const SharedOutgoingNetworkMessage& message : messages) {
            expected.append(message->frame(allowCompression));
        }
        EXPECT_EQ(run->frame(allowCompression), expected) << allowCompression;
    }
    EXPECT_LT(run->frame(true).size(), run->frame(false).size());
    EXPECT_EQ(run->refusalInstead(QStringLiteral("full")), nullptr);
    EXPECT_FALSE(run->isLiveMedia());
    EXPECT_EQ(OutgoingNetworkMessage::runOf({ messages.at(1) }), messages.at(1));
}

// A payload made ahead goes as it is to a client that takes compression (nothing is serialized or
// compressed again on the connection's thread); a client without compression gets the plain form.
TEST(OutgoingNetworkMessageTest, APreparedPayloadIsSentAsItIs)
{
    UserToRoomRelationSet relations;
    QMap<qint64, qint64> users;
    for (qint64 id = 1; id <= 500; ++id) {
        users.insert(id, 1000 + id);
        relations.insert(UserToRoomRelation(id, 10, UserToRoomRelationProperties()));
    }
    const UsersToRoomsChart chart(1, users, { { 10, 2000 } }, relations);
    UsersToRoomsChartResponse response(7, chart);
    // Another answer's payload, so that the frame shows which one went.
    response.setPreparedCompressedPayload(UsersToRoomsChartResponse(8, chart).toByteArray(true));
    const SharedOutgoingNetworkMessage message = OutgoingNetworkMessage::make(response);

    const std::unique_ptr<NetworkMessage> compressed = readBack(message->frame(true));
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(static_cast<const UsersToRoomsChartResponse&>(*compressed).requestId(), 8);
    EXPECT_EQ(message->frame(true), DataFrame(response.preparedCompressedPayload()).toByteArray());
    const std::unique_ptr<NetworkMessage> plain = readBack(message->frame(false));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(static_cast<const UsersToRoomsChartResponse&>(*plain).requestId(), 7);

    const UsersToRoomsChartResponse unprepared(7, chart);
    EXPECT_EQ(
        OutgoingNetworkMessage::make(unprepared)->frame(true), DataFrame(unprepared.toByteArray(true)).toByteArray());
}

// An answer that shares the bytes after its request id with others is sent its own request id
// before them, in the wire form its client takes: plain byte for byte as its own serialization,
// compressed as a stream that reads back to the same answer.
TEST(OutgoingNetworkMessageTest, ASharedBodyTailFollowsEachAnswersOwnRequestId)
{
    UserToRoomRelationSet relations;
    for (qint64 id = 1; id <= 500; ++id) {
        relations.insert(UserToRoomRelation(id, 10, UserToRoomRelationProperties()));
    }
    const RoomSet rooms(QList<Room> { Room(10, RoomType::Public, QStringLiteral("Herd"), RoomProperties(), 1, 2) });
    const QByteArray shared = RoomsByRoomIdsResponse(0, rooms, relations).toArgs().toByteArray();
    const auto tail
        = std::make_shared<const SharedBodyTail>(NetworkMessageType(RoomsByRoomIdsResponse::kType), shared.mid(5), 5);
    RoomsByRoomIdsResponse response(7, rooms, relations);
    ArgList head;
    head.appendInt32(7);
    response.setSharedBodyTail(head.toByteArray(), tail);
    const SharedOutgoingNetworkMessage message = OutgoingNetworkMessage::make(response);

    EXPECT_EQ(message->frame(false), DataFrame(response.toByteArray(false)).toByteArray());
    const std::unique_ptr<NetworkMessage> compressed = readBack(message->frame(true));
    ASSERT_NE(compressed, nullptr);
    const auto& read = static_cast<const RoomsByRoomIdsResponse&>(*compressed);
    EXPECT_EQ(read.requestId(), 7);
    EXPECT_EQ(read.toByteArray(false), response.toByteArray(false));
}

// Large bodies go at zlib's fastest level; one that would then pass the frame but fits at the
// default level goes at that level rather than being refused.
TEST(OutgoingNetworkMessageTest, ABodyTooLargeAtTheFastestLevelGoesAtTheDefaultOneWhenThatFits)
{
    // Words of a small vocabulary: the default level packs them some 8 % tighter.
    QRandomGenerator generator(7);
    QList<QByteArray> words;
    for (int i = 0; i < 4000; ++i) {
        QByteArray word;
        for (int length = generator.bounded(3, 10); word.size() < length;) {
            word += char('a' + generator.bounded(26));
        }
        words.append(word);
    }
    QByteArray text;
    text.reserve(18300000);
    while (text.size() < 18200000) {
        text += words.at(generator.bounded(qsizetype(words.size())));
        text += ' ';
    }
    const UdpCryptKeyChangedEvent event(text);
    ASSERT_GT(event.toByteArray(true).size(), kLimit) << "the fastest level must not fit for this test";

    const std::unique_ptr<NetworkMessage> read = readBack(OutgoingNetworkMessage::make(event)->frame(true));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->type().value(), NetworkMessageType::UdpCryptKeyChangedEvent);
    EXPECT_EQ(static_cast<const UdpCryptKeyChangedEvent&>(*read).udpCryptKey(), text);
}

} // namespace outgoing_network_message_test
