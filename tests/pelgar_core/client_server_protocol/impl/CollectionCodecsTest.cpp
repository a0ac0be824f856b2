/*
 * Checks the codecs that turn maps, pages, relations, a chart and video frames into bytes and
 * back. Each table row holds a reader, which is run() instantiated for one codec and value type,
 * with hand-built bytes and the expected outcome; check() calls the reader and compares. Two
 * encodings occur: lists of typed items, and raw fixed-size records. Two further tests call the
 * codec directly, for the ArgList form of the checksum map and for a long last-modified map.
 */
#include "NetworkMessageUtil.h"
#include "SvcVideoFrameSerializer.h"
#include "VideoFrameSerializer.h"

#include "ArgList.h"

#include "CodecTesting.h"
#include "HandBuiltItems.h"

namespace collection_codecs_test {

using namespace client_server_protocol_impl;
using namespace hand_built_items;
using codec_testing::Case;
using codec_testing::run;

namespace {

using Checksums = QMap<qint64, QByteArray>;
using LastModified = QMap<qint64, qint64>;
using Presence = QMap<qint64, PresenceStatus>;
using Relations = QList<UserToRoomRelation>;

// The readers are plain function pointers of one signature, which lets a single Case type and
// table serve all the value types.
const auto readChecksums = run<NetworkMessageUtil, Checksums>;
// A length that is no multiple of 16 is refused. A repeated key keeps its first value, unlike in
// the checksum and presence maps: 3:300 followed by 3:999 gives 3:300.
const auto readLastModified = run<NetworkMessageUtil, LastModified>;
// Whole 9-byte records are read and a remainder is dropped: 9 + 9 + 1 bytes give two users, 8
// bytes give none. Status 4 is logged, read as Undefined and written back as 0.
const auto readPresence = run<NetworkMessageUtil, Presence>;
const auto readPage = run<NetworkMessageUtil, EntityPage>;
// One broken page refuses the whole list and logs two lines, first the page's own arguments, then
// those of the list.
const auto readPages = run<NetworkMessageUtil, EntityPageList>;
// Unreadable properties fall back to the default ones, but a missing properties item refuses the
// relation.
const auto readRelation = run<NetworkMessageUtil, UserToRoomRelation>;
const auto readRelations = run<NetworkMessageUtil, Relations>;
// A refused inner map refuses the chart too, with a logged line from each. Relations sent for
// users 4 and 3 are written back as 3 and 4, whereas a plain relation list keeps its order.
const auto readChart = run<NetworkMessageUtil, UsersToRoomsChart>;
// No bytes at all is a null frame, which reads successfully and is written back as no bytes.
const auto readSvcFrame = run<SvcVideoFrameSerializer, SvcVideoFrame>;
const auto readVideoFrame = run<VideoFrameSerializer, PelgarVideoFrame>;

const QByteArray kNotAList = QByteArray::fromHex("ff");

// Raw records: no type codes.
QByteArray idToId(qint64 key, qint64 value)
{
    // The key comes first, so left(8) in the table cuts a record after its key and leaves 16 + 8 =
    // 24 bytes.
    return littleEndian<qint64>(key) + littleEndian<qint64>(value);
}
QByteArray presence(qint64 userId, quint8 status)
{
    return littleEndian<qint64>(userId) + littleEndian<quint8>(status);
}

QByteArray pageItems(qint64 first, qint64 last)
{
    // The checksum is the low byte of first, twice: 1 prints as 0101 and 101 as 6565. The items
    // take 9 + 9 + 7 bytes, hence ByteArray(25) in a logged line.
    return int64(first) + int64(last) + byteArray(QByteArray(2, char(first)));
}

// Must stay above relationItems(), whose default argument uses it.
const QByteArray kModerator = UserToRoomRelationProperties(true, false, false, false, RoomPermissions()).toByteArray();
const QString kModeratorText = UserToRoomRelationProperties(true, false, false, false, RoomPermissions()).toString();
const QString kMemberText = UserToRoomRelationProperties().toString();

QByteArray relationItems(qint64 userId, qint64 roomId, const QByteArray& properties = kModerator)
{
    return int64(userId) + int64(roomId) + byteArray(properties);
}

// A layer is a run of items without a wrapper, so only the count in front tells how many follow.
const QByteArray kLayer = size(320, 180) + int32(1) + byteArray("L0");
// The count is passed apart from the layers so that rows can make them disagree. Claiming more
// layers than are present is refused, while -1 reads as none and is written back as 0.
QByteArray svcItems(qint32 layerCount, const QByteArray& layers)
{
    return int32(12) + boolean(true) + int32(layerCount) + layers + size(1280, 720);
}

// The last item takes 1 type byte, 4 length bytes and 3 bytes of data, so chopped(8) in the table
// removes exactly that item.
const QByteArray kVideoItems = int8(1) + byteArray("frame") + int32(0) + boolean(true) + int64(40) + int64(1000)
    + int64(960) + size(1, 1000) + byteArray("aux");

} // namespace

class CollectionCodecTest : public testing::TestWithParam<Case> { };

TEST_P(CollectionCodecTest, ReadsPrintsAndWritesBack)
{
    // An empty expected text means a refusal, after which the target must still print as its
    // default value. An empty map that was read prints {}, so the two cannot be confused.
    codec_testing::check(GetParam());
}

// The columns after the bytes are text, critical log lines and the bytes written back. Omitting
// the last one, or giving {}, means the input must come back unchanged, so a row that expects
// empty output has to say QByteArray(), as the 8-byte presence row does. Maps are written in
// ascending key order, which is why rows with unordered input fill that column.
INSTANTIATE_TEST_SUITE_P(CollectionCodecs, CollectionCodecTest,
    testing::Values(
        // Id to bytes: pairs of items.
        Case { "checksums", readChecksums, int64(1) + byteArray("\x0a") + int64(2) + byteArray("\x0b\x0c"),
            QStringLiteral("{1:0a, 2:0b0c}") },
        Case { "checksums, a repeated key keeps the later", readChecksums,
            int64(2) + byteArray("\x0b") + int64(1) + byteArray("\x0a") + int64(2) + byteArray("\x0c"),
            QStringLiteral("{1:0a, 2:0c}"), {}, int64(1) + byteArray("\x0a") + int64(2) + byteArray("\x0c") },
        Case { "no checksums", readChecksums, {}, QStringLiteral("{}") },
        Case { "checksums of three items", readChecksums, int64(1) + byteArray("\x0a") + int64(2), {},
            { "Wrong args: \"ArgList[Int64:1, ByteArray(1)[10], Int64:2]\"" } },
        Case { "checksums with a String value", readChecksums, int64(1) + string(QStringLiteral("a")), {},
            { "Wrong args: \"ArgList[Int64:1, String[a]]\"" } },
        Case { "checksums that are no list", readChecksums, kNotAList, {}, { "Cannot create args" } },
        // Id to id: raw 16-byte records.
        Case { "last-modified times", readLastModified, idToId(1, 100) + idToId(5, 500),
            QStringLiteral("{1:100, 5:500}") },
        Case { "last-modified times out of order", readLastModified, idToId(5, 500) + idToId(1, 100),
            QStringLiteral("{1:100, 5:500}"), {}, idToId(1, 100) + idToId(5, 500) },
        Case { "last-modified times, a repeated key keeps the first", readLastModified, idToId(3, 300) + idToId(3, 999),
            QStringLiteral("{3:300}"), {}, idToId(3, 300) },
        Case { "no last-modified times", readLastModified, {}, QStringLiteral("{}") },
        Case { "last-modified times of 24 bytes", readLastModified, idToId(1, 100) + idToId(5, 500).left(8), {},
            { "Invalid byteArray.length(): 24" } },
        // Presence: raw 9-byte records; never refused.
        Case { "presence with a byte left over", readPresence, presence(4, 2) + presence(2, 7) + "\x01",
            QStringLiteral("{2:BusyMeeting, 4:Available}"), {}, presence(2, 7) + presence(4, 2) },
        Case { "presence of 8 bytes", readPresence, littleEndian<qint64>(4), QStringLiteral("{}"), {}, QByteArray() },
        Case { "presence of an undefined status", readPresence, presence(4, 4), QStringLiteral("{4:Undefined}"),
            { "Unexpected intValue: 4" }, presence(4, 0) },
        Case { "presence, a repeated user keeps the later", readPresence, presence(4, 2) + presence(4, 3),
            QStringLiteral("{4:Away}"), {}, presence(4, 3) },
        // Pages.
        Case { "page", readPage, pageItems(1, 100), QStringLiteral("1-100:0101") },
        Case { "page without its checksum", readPage, int64(1) + int64(100), {},
            { "Wrong args: \"ArgList[Int64:1, Int64:100]\"" } },
        Case { "page that is no list", readPage, kNotAList, {}, { "Cannot create args" } },
        Case { "pages", readPages, byteArray(pageItems(1, 100)) + byteArray(pageItems(101, 150)),
            QStringLiteral("EntityPageList[{1-100:0101}, {101-150:6565}]") },
        Case { "pages with an Int64 item", readPages, byteArray(pageItems(1, 100)) + int64(5), {},
            { "Wrong args: \"ArgList[ByteArray(25)[8, 1, 0 .. 0, 1, 1], Int64:5]\"" } },
        Case { "pages with a broken page", readPages, byteArray(int64(1)), {},
            { "Wrong args: \"ArgList[Int64:1]\"", "Wrong args: \"ArgList[ByteArray(9)[8, 1, 0 .. 0, 0, 0]]\"" } },
        // Relations.
        Case { "relation", readRelation, relationItems(3, 10), "3:10:" + kModeratorText },
        Case { "relation of odd properties", readRelation, relationItems(3, 10, "\xff"), "3:10:" + kMemberText, {},
            relationItems(3, 10, UserToRoomRelationProperties().toByteArray()) },
        Case { "relation without its properties", readRelation, int64(3) + int64(10), {},
            { "Wrong args: \"ArgList[Int64:3, Int64:10]\"" } },
        Case { "relations, in their order", readRelations,
            byteArray(relationItems(3, 10)) + byteArray(relationItems(2, 10)),
            "{3:10:" + kModeratorText + ", 2:10:" + kModeratorText + "}" },
        Case { "relations with a String item", readRelations, string(QStringLiteral("x")), {},
            { "Wrong args: \"ArgList[String[x]]\"" } },
        // The chart: its relations come back ordered by user, then room.
        Case { "chart", readChart,
            int64(3) + byteArray(idToId(3, 30) + idToId(4, 40)) + byteArray(idToId(10, 100))
                + byteArray(byteArray(relationItems(4, 10)) + byteArray(relationItems(3, 10))),
            QStringLiteral("UsersToRoomsChart[m_targetUserId=3, m_userIdToLastModifiedPairs.size()=2, "
                           "m_roomIdToLastModifiedPairs.size()=1, m_userToRoomRelations.size()=2]"),
            {},
            int64(3) + byteArray(idToId(3, 30) + idToId(4, 40)) + byteArray(idToId(10, 100))
                + byteArray(byteArray(relationItems(3, 10)) + byteArray(relationItems(4, 10))) },
        Case { "chart whose room map is 8 bytes", readChart,
            int64(3) + byteArray({}) + byteArray(littleEndian<qint64>(10)) + byteArray({}), {},
            { "Invalid byteArray.length(): 8",
                "Wrong args: \"ArgList[Int64:3, ByteArray(0)[], ByteArray(8)[10, 0, 0 .. 0, 0, 0], "
                "ByteArray(0)[]]\"" } },
        Case { "chart of three items", readChart, int64(3) + byteArray({}) + byteArray({}), {},
            { "Wrong args: \"ArgList[Int64:3, ByteArray(0)[], ByteArray(0)[]]\"" } },
        // Scalable video frames: silent refusals; the layer count is not trusted.
        Case { "svc frame of two layers", readSvcFrame, svcItems(2, kLayer + kLayer),
            QStringLiteral("SvcVideoFrame[m_sequenceNumber=12, m_isKeyFrame=true, m_layers.size()=2, "
                           "m_originalSize=QSize[1280x720]]") },
        Case { "svc frame of no layers", readSvcFrame, svcItems(0, {}),
            QStringLiteral("SvcVideoFrame[m_sequenceNumber=12, m_isKeyFrame=true, m_layers.size()=0, "
                           "m_originalSize=QSize[1280x720]]") },
        Case { "svc frame of -1 layers", readSvcFrame, svcItems(-1, {}),
            QStringLiteral("SvcVideoFrame[m_sequenceNumber=12, m_isKeyFrame=true, m_layers.size()=0, "
                           "m_originalSize=QSize[1280x720]]"),
            {}, svcItems(0, {}) },
        Case { "svc frame claiming two layers with one", readSvcFrame, svcItems(2, kLayer), {} },
        Case { "svc frame claiming 2^31-1 layers", readSvcFrame, svcItems(0x7fffffff, kLayer), {} },
        Case { "null svc frame", readSvcFrame, {},
            QStringLiteral("SvcVideoFrame[m_sequenceNumber=0, m_isKeyFrame=false, m_layers.size()=0, "
                           "m_originalSize=QSize[-1x-1]]") },
        // Video frames.
        Case { "video frame", readVideoFrame, kVideoItems,
            QStringLiteral("PelgarVideoFrame[m_videoCodingFormat.name()=H264, m_encodedData.size()=5, "
                           "m_streamIndex=0, m_isKeyFrame=true, m_duration=40, m_presentationTimestamp=1000, "
                           "m_decompressionTimestamp=960, m_timestampsTimeBase=QSize[1x1000], "
                           "m_auxiliaryData.size()=3]") },
        Case { "video frame without its auxiliary data", readVideoFrame, kVideoItems.chopped(8), {} },
        Case { "null video frame", readVideoFrame, {},
            QStringLiteral("PelgarVideoFrame[m_videoCodingFormat.name()=Undefined, m_encodedData.size()=0, "
                           "m_streamIndex=-1, m_isKeyFrame=false, m_duration=0, m_presentationTimestamp=-1, "
                           "m_decompressionTimestamp=-1, m_timestampsTimeBase=QSize[-1x-1], "
                           "m_auxiliaryData.size()=0]") }));

TEST(CollectionCodecsTest, ChecksumMapAsItemsOfAList)
{
    // Key 2 is listed first, but QMap orders by key, so the items start with key 1.
    const Checksums map { { 2, "\x0b" }, { 1, "\x0a" } };
    const ArgList args = NetworkMessageUtil::toArgs(map);
    EXPECT_EQ(args.toByteArray(), int64(1) + byteArray("\x0a") + int64(2) + byteArray("\x0b"));
    Checksums back;
    ASSERT_TRUE(NetworkMessageUtil::fromArgs(args, &back));
    EXPECT_EQ(back, map);
    // back still holds two entries here, so this shows that a read replaces the target's content
    // instead of adding to it.
    ASSERT_TRUE(NetworkMessageUtil::fromArgs(ArgList(), &back));
    EXPECT_TRUE(back.isEmpty());
}

// A long run in ascending order reads back whole (each record goes in front of the last).
TEST(CollectionCodecsTest, LastModifiedTimesInBulk)
{
    LastModified map;
    for (qint64 id = 1; id <= 1000; ++id) {
        // Keys run from 3 to 3000 and values from 1000 to 1000000, so no value equals its key and
        // a swap of the two would show.
        map.insert(id * 3, id * 1000);
    }
    const QByteArray bytes = NetworkMessageUtil::toByteArray(map);
    EXPECT_EQ(bytes.size(), 16 * 1000);
    LastModified back;
    ASSERT_TRUE(NetworkMessageUtil::fromByteArray(bytes, &back));
    // A round trip cannot notice a layout changed alike in reader and writer; the idToId() rows of
    // the table pin the layout.
    EXPECT_EQ(back, map);
}

} // namespace collection_codecs_test
