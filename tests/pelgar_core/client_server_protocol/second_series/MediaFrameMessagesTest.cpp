/*
 * Checks the messages that carry scalable video, encoded video, shared screens, audio and camera
 * snapshots. Paired helpers describe one frame twice, once as the items on the network and once as
 * an object, and the two tables compare these through check(): Case rows from bytes to message and
 * back, Built rows from object to bytes. The last two tests look at the memory behind a frame. A
 * frame that was read must not depend on the payload it came from, while a cloned event must share
 * the frame data with its original.
 */
#include "AudioFrameEvent.h"
#include "KeyFrameForScreenSharingRequiredEvent.h"
#include "KeyFrameForScreenSharingRequiredResponse.h"
#include "ScreenVideoFrameEvent.h"
#include "SendScreenVideoFrameResponse.h"
#include "SvcVideoFrameEvent.h"
#include "TransmitSvcVideoFrameRequest.h"
#include "TransmitSvcVideoFrameResponse.h"
#include "TransmitVideoFrameResponse.h"
#include "VideoFrameEvent.h"

#include "MessageTesting.h"
#include "ResponseTexts.h"

namespace media_frame_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using namespace response_texts;
using Type = NetworkMessageType;

namespace {

// A reference to the shared error, under a short name for the tables; kDeniedText below is its
// printed form.
const ResponseError& kDenied = kPermissionDenied;
const QString kDeniedText = errorText(kDenied);

// A scalable frame of two layers as its codec writes it.
QByteArray svcFrameItems(qint32 layerCount = 2)
{
    // layerCount changes just the number written, while two layers follow in any case. With 3, the
    // items left after the second layer are a single size, too few for another layer, which gives
    // a frame that must be refused. Within a layer the order is size, Int32, data, and the
    // original size closes the frame.
    return int32(9) + boolean(true) + int32(layerCount) + size(320, 180) + int32(1) + byteArray(QByteArray(100, 'a'))
        + size(640, 360) + int32(2) + byteArray(QByteArray(300, 'b')) + size(1280, 720);
}
// The object for svcFrameItems() with its default count. The two are compared byte for byte, so
// their values have to change together.
SvcVideoFrame svcFrame()
{
    return SvcVideoFrame(9, true,
        { SvcVideoFrameLayer(QSize(320, 180), 1, QByteArray(100, 'a')),
            SvcVideoFrameLayer(QSize(640, 360), 2, QByteArray(300, 'b')) },
        QSize(1280, 720));
}
// The text gives the number of layers and not their content. A mix-up between layers would pass
// here and is caught by comparing the bytes.
const QString kSvcFrameText
    = QStringLiteral("m_svcVideoFrame=SvcVideoFrame[m_sequenceNumber=9, m_isKeyFrame=true, m_layers.size()=2, "
                     "m_originalSize=QSize[1280x720]]");

// The last item takes eight bytes: one for the type mark, four for the length and three for "aux".
// One of the rows cuts off exactly these eight to get a frame that lacks its final item.
QByteArray videoFrameItems()
{
    // Follows the constructor arguments in videoFrame() one by one; int8(1) stands for H264 there.
    // The three Int64 values differ from one another, so swapping two of them would be noticed.
    return int8(1) + byteArray(QByteArray(500, 'v')) + int32(0) + boolean(false) + int64(40) + int64(1000) + int64(960)
        + size(1, 1000) + byteArray("aux");
}
PelgarVideoFrame videoFrame()
{
    return PelgarVideoFrame(
        VideoCodingFormat::H264, QByteArray(500, 'v'), 0, false, 40, 1000, 960, QSize(1, 1000), "aux");
}
QString videoFrameText()
{
    // Taken from the frame's own toString(), so the rows check that a message includes the frame's
    // text, not how that text is worded.
    return "m_videoFrame=" + videoFrame().toString();
}

} // namespace

// For bodies to read. Messages built by constructors have a different parameter type and so use
// the second fixture.
class MediaFrameMessageTest : public testing::TestWithParam<Case> { };
class BuiltMediaFrameMessageTest : public testing::TestWithParam<Built> { };

TEST_P(MediaFrameMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// An empty byte array is a null frame and is accepted, with the size -1x-1 of a default QSize, but
// one with too few items is refused. The logs shorten long arrays to their first and last three
// bytes after the total size. The claimed third layer gives 459 bytes: 105 and 305 for the layer
// data, 5 for each of four Int32 items, 9 for each of three sizes and 2 for the flag. It ends in
// 2, 0, 0 because 720 is 0x02d0, sent low byte first.
INSTANTIATE_TEST_SUITE_P(MediaFrameMessages, MediaFrameMessageTest,
    testing::Values(
        // Scalable video.
        Case { "svc frame", Type::TransmitSvcVideoFrameRequest, int32(5) + byteArray(svcFrameItems()),
            "TransmitSvcVideoFrameRequest[requestId()=5, " + kSvcFrameText + "]" },
        Case { "svc frame, null", Type::TransmitSvcVideoFrameRequest, int32(5) + byteArray({}),
            QStringLiteral(
                "TransmitSvcVideoFrameRequest[requestId()=5, m_svcVideoFrame=SvcVideoFrame["
                "m_sequenceNumber=0, m_isKeyFrame=false, m_layers.size()=0, m_originalSize=QSize[-1x-1]]]") },
        Case { "svc frame that does not read", Type::TransmitSvcVideoFrameRequest, int32(5) + byteArray(int32(9)), {},
            { "Wrong args: \"ArgList[Int32:5, ByteArray(5)[6, 9, 0, 0, 0]]\"" } },
        Case { "svc frame claiming a layer more", Type::TransmitSvcVideoFrameRequest,
            int32(5) + byteArray(svcFrameItems(3)), {},
            { "Wrong args: \"ArgList[Int32:5, ByteArray(459)[6, 9, 0 .. 2, 0, 0]]\"" } },
        Case { "svc frame taken", Type::TransmitSvcVideoFrameResponse, int32(5) + int64(1700000000123),
            responseText("TransmitSvcVideoFrameResponse", noError(), ", m_serverUtcTimestampInMillis=1700000000123") },
        Case { "svc frame taken without the time", Type::TransmitSvcVideoFrameResponse, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        Case { "svc frame passed on", Type::SvcVideoFrameEvent, int64(11) + int64(3) + byteArray(svcFrameItems()),
            "SvcVideoFrameEvent[m_svcVideoFrameEventId=11, m_senderUserId=3, " + kSvcFrameText + "]" },
        Case { "svc frame confirmed", Type::SvcVideoFrameEventConfirmationCommand, int64(11) + int64(1700000000456),
            QStringLiteral("SvcVideoFrameEventConfirmationCommand[m_svcVideoFrameEventId=11, "
                           "m_clientUtcTimestampInMillis=1700000000456]") },
        // Encoded video.
        Case { "video frame", Type::TransmitVideoFrameRequest, int32(5) + byteArray(videoFrameItems()),
            "TransmitVideoFrameRequest[requestId()=5, " + videoFrameText() + "]" },
        Case { "video frame, null", Type::TransmitVideoFrameRequest, int32(5) + byteArray({}),
            "TransmitVideoFrameRequest[requestId()=5, m_videoFrame=" + PelgarVideoFrame().toString() + "]" },
        Case { "video frame without its last item", Type::TransmitVideoFrameRequest,
            int32(5) + byteArray(videoFrameItems().chopped(8)), {},
            { "Wrong args: \"ArgList[Int32:5, ByteArray(550)[2, 1, 24 .. 3, 0, 0]]\"" } },
        Case { "video frame taken", Type::TransmitVideoFrameResponse, int32(5),
            responseText("TransmitVideoFrameResponse", noError()) },
        Case { "video frame taken without the id", Type::TransmitVideoFrameResponse, QByteArray(), {},
            { "Wrong args: \"ArgList[]\"" } },
        Case { "video frame passed on", Type::VideoFrameEvent, int64(3) + byteArray(videoFrameItems()),
            "VideoFrameEvent[m_senderUserId=3, " + videoFrameText() + "]" },
        // Screen sharing.
        Case { "screen frame", Type::SendScreenVideoFrameRequest, int32(5) + int64(7) + byteArray(QByteArray(700, 's')),
            QStringLiteral("SendScreenVideoFrameRequest[requestId()=5, m_roomId=7, "
                           "m_screenVideoFrameData.length()=700]") },
        Case { "screen frame refused", Type::SendScreenVideoFrameResponse, int32(5) + errorItem(kDenied),
            responseText("SendScreenVideoFrameResponse", kDeniedText) },
        Case { "screen frame without the error item", Type::SendScreenVideoFrameResponse, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        Case { "screen frame passed on", Type::ScreenVideoFrameEvent,
            int64(7) + int64(3) + byteArray(QByteArray(1000000, 's')),
            QStringLiteral("ScreenVideoFrameEvent[m_roomId=7, m_screenPublisherUserId=3, "
                           "m_screenVideoFrameData.length()=1000000]") },
        Case { "key frame wanted", Type::KeyFrameForScreenSharingRequiredRequest, int32(5) + int64(7) + int64(3),
            QStringLiteral("KeyFrameForScreenSharingRequiredRequest[requestId()=5, m_roomId=7, "
                           "m_screenPublisherUserId=3]") },
        Case { "key frame asked for", Type::KeyFrameForScreenSharingRequiredResponse, int32(5) + errorItem(),
            responseText("KeyFrameForScreenSharingRequiredResponse", noError()) },
        Case { "key frame required", Type::KeyFrameForScreenSharingRequiredEvent, int64(7),
            QStringLiteral("KeyFrameForScreenSharingRequiredEvent[isNull()=false, m_roomId=7]") },
        Case { "sharing finished", Type::NotifyScreenSharingFinishedCommand, int64(7),
            QStringLiteral("NotifyScreenSharingFinishedCommand[m_roomId=7]") },
        Case { "sharing finished with an Int32 room", Type::NotifyScreenSharingFinishedCommand, int32(7), {},
            { "Wrong args: \"ArgList[Int32:7]\"" } },
        // Audio and snapshots.
        Case { "audio frame", Type::TransmitAudioFrameCommand, byteArray(QByteArray(160, 'p')),
            QStringLiteral("TransmitAudioFrameCommand[m_serializedAudioFrame.size()=160]") },
        Case { "empty audio frame", Type::TransmitAudioFrameCommand, byteArray({}),
            QStringLiteral("TransmitAudioFrameCommand[m_serializedAudioFrame.size()=0]") },
        Case { "audio frame relayed", Type::AudioFrameEvent, int64(3) + int32(2) + byteArray(QByteArray(160, 'p')),
            QStringLiteral(
                "AudioFrameEvent[m_senderUserId=3, m_audioChannelId=2, m_serializedAudioFrame.size()=160]") },
        Case { "audio frame relayed with an Int64 channel", Type::AudioFrameEvent, int64(3) + int64(2) + byteArray({}),
            {}, { "Wrong args: \"ArgList[Int64:3, Int64:2, ByteArray(0)[]]\"" } },
        Case { "camera snapshot", Type::CameraSnapshotBroadcast, int64(3) + byteArray("\xff\xd8\xff"),
            QStringLiteral("CameraSnapshotBroadcast[m_userId=3, m_cameraSnapshotImageData.size()=3]") }));

// Starts from constructed messages, as a sender would, and compares their bytes with the
// hand-built items.
TEST_P(BuiltMediaFrameMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// A null event and an event with a null frame are different things. The default-constructed
// SvcVideoFrameEvent prints Null, while a VideoFrameEvent from user 3 with an empty frame keeps
// its sender and prints the frame's own text. KeyFrameForScreenSharingRequiredEvent prints
// isNull() as a field instead, next to the room id 0. The answers to transmitted video take no
// error argument and write no error item, yet their text includes noError().
INSTANTIATE_TEST_SUITE_P(MediaFrameMessages, BuiltMediaFrameMessageTest,
    testing::Values(Built { "svc frame passed on", make<SvcVideoFrameEvent>(11, 3, svcFrame()),
                        int64(11) + int64(3) + byteArray(svcFrameItems()),
                        "SvcVideoFrameEvent[m_svcVideoFrameEventId=11, m_senderUserId=3, " + kSvcFrameText + "]" },
        Built { "svc event before the quality manager fills it", make<SvcVideoFrameEvent>(),
            int64(0) + int64(0) + byteArray({}), QStringLiteral("SvcVideoFrameEvent[Null]") },
        Built { "svc frame taken", make<TransmitSvcVideoFrameResponse>(5, 1700000000123),
            int32(5) + int64(1700000000123),
            responseText("TransmitSvcVideoFrameResponse", noError(), ", m_serverUtcTimestampInMillis=1700000000123") },
        Built { "video frame passed on", make<VideoFrameEvent>(3, videoFrame()),
            int64(3) + byteArray(videoFrameItems()), "VideoFrameEvent[m_senderUserId=3, " + videoFrameText() + "]" },
        Built { "null video frame", make<VideoFrameEvent>(3, PelgarVideoFrame()), int64(3) + byteArray({}),
            "VideoFrameEvent[m_senderUserId=3, m_videoFrame=" + PelgarVideoFrame().toString() + "]" },
        Built { "video frame taken", make<TransmitVideoFrameResponse>(5), int32(5),
            responseText("TransmitVideoFrameResponse", noError()) },
        Built { "screen frame refused", make<SendScreenVideoFrameResponse>(5, kDenied), int32(5) + errorItem(kDenied),
            responseText("SendScreenVideoFrameResponse", kDeniedText) },
        Built { "screen frame passed on", make<ScreenVideoFrameEvent>(7, 3, QByteArray(10, 's')),
            int64(7) + int64(3) + byteArray(QByteArray(10, 's')),
            QStringLiteral("ScreenVideoFrameEvent[m_roomId=7, m_screenPublisherUserId=3, "
                           "m_screenVideoFrameData.length()=10]") },
        Built { "key frame asked for", make<KeyFrameForScreenSharingRequiredResponse>(5, kDenied),
            int32(5) + errorItem(kDenied), responseText("KeyFrameForScreenSharingRequiredResponse", kDeniedText) },
        Built { "key frame required", make<KeyFrameForScreenSharingRequiredEvent>(7), int64(7),
            QStringLiteral("KeyFrameForScreenSharingRequiredEvent[isNull()=false, m_roomId=7]") },
        Built { "null key frame event", make<KeyFrameForScreenSharingRequiredEvent>(), int64(0),
            QStringLiteral("KeyFrameForScreenSharingRequiredEvent[isNull()=true, m_roomId=0]") },
        Built { "empty audio frame relayed", make<AudioFrameEvent>(3, 2, QByteArray()),
            int64(3) + int32(2) + byteArray({}),
            QStringLiteral(
                "AudioFrameEvent[m_senderUserId=3, m_audioChannelId=2, m_serializedAudioFrame.size()=0]") }));

// A frame read from a payload owns its data: nothing of it points into the payload, which
// the connection drops as soon as the message is read.
TEST(MediaFrameMessagesTest, ReadFramesOutliveTheirPayload)
{
    // Declared outside the block so that the messages live on after the payload is destroyed at
    // its end.
    std::unique_ptr<NetworkMessage> svc;
    std::unique_ptr<NetworkMessage> video;
    {
        // A full payload, unlike the bodies in the tables: the message type comes first as a
        // two-byte number with the low byte first, then the items.
        QByteArray payload
            = littleEndian<qint16>(Type::SvcVideoFrameEvent) + int64(11) + int64(3) + byteArray(svcFrameItems());
        // The caller owns the message that createFromByteArray() returns, so it goes straight into
        // a unique_ptr.
        svc.reset(NetworkMessage::createFromByteArray(payload));
        // Overwrites the bytes while the buffer still exists. Data that merely pointed into the
        // payload would now read as zeros, a reliable failure, whereas freed memory might still
        // hold the old values by chance.
        payload.fill('\0');
        // Reuses the variable, which also lets go of the first buffer before the second message is
        // read.
        payload = littleEndian<qint16>(Type::VideoFrameEvent) + int64(3) + byteArray(videoFrameItems());
        video.reset(NetworkMessage::createFromByteArray(payload));
        payload.fill('\0');
    }
    // ASSERT and not EXPECT, because the lines below dereference both pointers and must not run if
    // reading failed.
    ASSERT_TRUE(svc);
    ASSERT_TRUE(video);
    const QList<SvcVideoFrameLayer> layers = static_cast<const SvcVideoFrameEvent&>(*svc).svcVideoFrame().layers();
    // Also stops the test on failure: at() requires a valid index, and both layers are accessed
    // next.
    ASSERT_EQ(layers.size(), 2);
    // The layers have different lengths and letters, so this also notices layers that were swapped
    // or that got each other's data.
    EXPECT_EQ(layers.at(0).encodedData(), QByteArray(100, 'a'));
    EXPECT_EQ(layers.at(1).encodedData(), QByteArray(300, 'b'));
    const PelgarVideoFrame frame = static_cast<const VideoFrameEvent&>(*video).videoFrame();
    EXPECT_EQ(frame.encodedData(), QByteArray(500, 'v'));
    // Checked apart from the encoded data because it is a separate byte array in the frame and
    // could refer to the payload on its own.
    EXPECT_EQ(frame.auxiliaryData(), QByteArrayLiteral("aux"));
}

// An event sent to many connections is copied once per connection: the copies share the
// frame's bytes instead of duplicating them.
TEST(MediaFrameMessagesTest, CopiesShareTheFrameData)
{
    const ScreenVideoFrameEvent screen(7, 3, QByteArray(4096, 's'));
    const std::unique_ptr<NetworkMessage> screenCopy(screen.clone());
    // Compares addresses, not content, since constData() gives a plain pointer and EXPECT_EQ
    // compares pointers as such. constData() matters here: data() on a non-const QByteArray
    // detaches shared bytes, and the copy would then get an address of its own.
    EXPECT_EQ(static_cast<const ScreenVideoFrameEvent&>(*screenCopy).screenVideoFrameData().constData(),
        screen.screenVideoFrameData().constData());

    // Goes deeper than the screen event: here the bytes sit in a layer, inside a list, inside the
    // frame, and sharing has to hold through these levels.
    const SvcVideoFrameEvent svc(11, 3, svcFrame());
    const std::unique_ptr<NetworkMessage> svcCopy(svc.clone());
    // Uses the second layer, so that the check reaches past the first element of the list. Objects
    // returned by value along the chain last until the end of the statement, which keeps both
    // pointers valid for the comparison.
    EXPECT_EQ(static_cast<const SvcVideoFrameEvent&>(*svcCopy).svcVideoFrame().layers().at(1).encodedData().constData(),
        svc.svcVideoFrame().layers().at(1).encodedData().constData());
}

} // namespace media_frame_messages_test
