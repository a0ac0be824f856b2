/*
 * Checks the messages that upload and download attachments in chunks, and those for thumbnails,
 * against exact bytes and exact text. Case entries start from a body, which is read as the given
 * type, printed and written back. Built entries start from a message made by its constructor and
 * compare what it writes and prints. Bodies are put together item by item with helpers such as
 * int32() and byteArray(), so a changed order, width or default of a field shows up as different
 * bytes.
 */
#include "AppendAttachmentChunkRequest.h"
#include "AppendAttachmentChunkResponse.h"
#include "AttachmentChunkRequest.h"
#include "AttachmentChunkResponse.h"
#include "AttachmentThumbnailRequest.h"
#include "AttachmentThumbnailResponse.h"
#include "SetAttachmentThumbnailRequest.h"

#include "MessageTesting.h"

namespace attachment_chunk_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

// Serves both as the error item inside bodies and as the argument of refused answers.
const ResponseError kNoFile(ResponseErrorCode::ServerError, QStringLiteral("No file."));
// Has to repeat the code and text of kNoFile, as the tables compare whole strings.
const QString kNoFileText
    = QStringLiteral("m_error=ResponseError[m_errorCode.name()=ServerError, m_errorText=No file.]");

// Fixed to request 5 and attachment 4, so a case using it must carry those numbers. The m_error
// part is that of no error even for the body with a filled error item, because this response skips
// that item; the outcome is told by m_error.name() alone.
QString appendText(const char* error)
{
    return "AppendAttachmentChunkResponse[m_requestId=5, " + noError()
        + ", m_attachmentId=4, m_error.name()=" + QLatin1String(error) + "]";
}

} // namespace

// The fixtures are empty: they only bind a suite to its parameter type, and Case and Built need
// one each because a fixture has a single parameter type.
class AttachmentChunkMessageTest : public testing::TestWithParam<Case> { };
class BuiltAttachmentChunkMessageTest : public testing::TestWithParam<Built> { };

// An entry whose expected text is empty is a body that must be refused, with the log line it
// lists.
TEST_P(AttachmentChunkMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// After the name, type and body come the expected text, the log lines and, where it differs from
// what was read, the body written back. An upload answer with outcome 9 logs the number, reads as
// Ok and is written with int8(0). Some last items have a default: a missing outcome reads as Ok, a
// missing download length as 1024000, and both are then written out. A missing chunk or picture
// has none, so the body is refused, as is an integer of another width. Reading does not check the
// range of an offset: -1 is kept.
INSTANTIATE_TEST_SUITE_P(AttachmentChunkMessages, AttachmentChunkMessageTest,
    testing::Values(
        // Upload.
        Case { "chunk", Type::AppendAttachmentChunkRequest,
            int32(5) + int64(4) + int64(0) + byteArray(QByteArray(100, 'c')),
            QStringLiteral("AppendAttachmentChunkRequest[requestId()=5, m_attachmentId=4, m_chunkOffset=0, "
                           "m_chunkData.size()=100]") },
        Case { "empty chunk at a negative offset", Type::AppendAttachmentChunkRequest,
            int32(5) + int64(4) + int64(-1) + byteArray({}),
            QStringLiteral("AppendAttachmentChunkRequest[requestId()=5, m_attachmentId=4, m_chunkOffset=-1, "
                           "m_chunkData.size()=0]") },
        Case { "chunk without its data", Type::AppendAttachmentChunkRequest, int32(5) + int64(4) + int64(0), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:4, Int64:0]\"" } },
        Case { "chunk appended", Type::AppendAttachmentChunkResponse, int32(5) + byteArray({}) + int64(4) + int8(3),
            appendText("WrongChunkOffsetError") },
        Case { "chunk appended, told by an older peer", Type::AppendAttachmentChunkResponse,
            int32(5) + byteArray({}) + int64(4), appendText("Ok"), {}, int32(5) + byteArray({}) + int64(4) + int8(0),
            false },
        Case { "chunk appended with an undefined outcome", Type::AppendAttachmentChunkResponse,
            int32(5) + byteArray({}) + int64(4) + int8(9), appendText("Ok"), { "Unexpected value: 9" },
            int32(5) + byteArray({}) + int64(4) + int8(0) },
        // The error item is skipped unread, whatever it holds.
        Case { "chunk appended with an error item", Type::AppendAttachmentChunkResponse,
            int32(5) + errorItem(kNoFile) + int64(4) + int8(5), appendText("FileWriteError"), {},
            int32(5) + byteArray({}) + int64(4) + int8(5) },
        Case { "chunk appended with an Int32 outcome", Type::AppendAttachmentChunkResponse,
            int32(5) + byteArray({}) + int64(4) + int32(0), {},
            { "Wrong args: \"ArgList[Int32:5, ByteArray(0)[], Int64:4, Int32:0]\"" } },
        // Download.
        Case { "chunk wanted", Type::AttachmentChunkRequest, int32(5) + int64(4) + int64(2048) + int32(512),
            QStringLiteral("AttachmentChunkRequest[requestId()=5, m_attachmentId=4, m_dataChunkOffset=2048, "
                           "m_dataChunkLength=512]") },
        Case { "chunk wanted by an older client", Type::AttachmentChunkRequest, int32(5) + int64(4) + int64(2048),
            QStringLiteral("AttachmentChunkRequest[requestId()=5, m_attachmentId=4, m_dataChunkOffset=2048, "
                           "m_dataChunkLength=1024000]"),
            {}, int32(5) + int64(4) + int64(2048) + int32(1024000), false },
        Case { "chunk wanted with an Int64 length", Type::AttachmentChunkRequest,
            int32(5) + int64(4) + int64(2048) + int64(512), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:4, Int64:2048, Int64:512]\"" } },
        Case { "chunk", Type::AttachmentChunkResponse,
            int32(5) + errorItem() + int64(4) + int64(2048) + byteArray(QByteArray(512, 'd')),
            "AttachmentChunkResponse[m_requestId=5, " + noError()
                + ", m_attachmentId=4, m_offset=2048, m_data.size()=512]" },
        Case { "chunk refused", Type::AttachmentChunkResponse,
            int32(5) + errorItem(kNoFile) + int64(4) + int64(0) + byteArray({}),
            "AttachmentChunkResponse[m_requestId=5, " + kNoFileText
                + ", m_attachmentId=4, m_offset=0, m_data.size()=0]" },
        // Thumbnails.
        Case { "thumbnail wanted", Type::AttachmentThumbnailRequest, int32(5) + int64(4),
            QStringLiteral("AttachmentThumbnailRequest[requestId()=5, m_attachmentId=4]") },
        Case { "thumbnail", Type::AttachmentThumbnailResponse, int32(5) + errorItem() + int64(4) + byteArray("\x89PNG"),
            "AttachmentThumbnailResponse[m_requestId=5, " + noError()
                + ", m_attachmentId=4, m_thumbnailImageData.length()=4]" },
        Case { "thumbnail to store", Type::SetAttachmentThumbnailRequest, int32(5) + int64(4) + byteArray("\x89PNG"),
            QStringLiteral("SetAttachmentThumbnailRequest[isNull()=false, requestId()=5, m_attachmentId=4, "
                           "m_thumbnailImageData.length()=4]") },
        Case { "thumbnail to store without the picture", Type::SetAttachmentThumbnailRequest, int32(5) + int64(4), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:4]\"" } },
        Case { "thumbnail stored", Type::SetAttachmentThumbnailResponse, int32(5) + errorItem(kNoFile),
            "SetAttachmentThumbnailResponse[m_requestId=5, " + kNoFileText + "]" }));

TEST_P(BuiltAttachmentChunkMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// The hex entry fixes the encoding without the item helpers. Its four groups are the request id 5,
// an empty error item, the attachment id 4 and the outcome 3, each led by one byte for the kind of
// item, with numbers low byte first; fromHex() skips the spaces. The null chunk request prints as
// Null but still writes its default length of 1024000 after three zeros.
INSTANTIATE_TEST_SUITE_P(AttachmentChunkMessages, BuiltAttachmentChunkMessageTest,
    testing::Values(
        Built { "offset refused",
            make<AppendAttachmentChunkResponse>(5, 4, AppendAttachmentChunkError::WrongChunkOffsetError),
            QByteArray::fromHex("0605000000 1800000000 080400000000000000 0203"), appendText("WrongChunkOffsetError") },
        Built { "chunk", make<AttachmentChunkResponse>(5, ResponseError(), 4, 0, QByteArray(3, 'd')),
            int32(5) + byteArray({}) + int64(4) + int64(0) + byteArray("ddd"),
            "AttachmentChunkResponse[m_requestId=5, " + noError()
                + ", m_attachmentId=4, m_offset=0, m_data.size()=3]" },
        Built { "no thumbnail", make<AttachmentThumbnailResponse>(5, kNoFile, 4, QByteArray()),
            int32(5) + errorItem(kNoFile) + int64(4) + byteArray({}),
            "AttachmentThumbnailResponse[m_requestId=5, " + kNoFileText
                + ", m_attachmentId=4, m_thumbnailImageData.length()=0]" },
        Built { "thumbnail refused", make<SetAttachmentThumbnailResponse>(5, kNoFile), int32(5) + errorItem(kNoFile),
            "SetAttachmentThumbnailResponse[m_requestId=5, " + kNoFileText + "]" },
        Built { "null chunk request", make<AttachmentChunkRequest>(), int32(0) + int64(0) + int64(0) + int32(1024000),
            QStringLiteral("AttachmentChunkRequest[Null]") }));

TEST(AttachmentChunkMessagesTest, OutcomeNames)
{
    EXPECT_EQ(AppendAttachmentChunkError(AppendAttachmentChunkError::Ok).name(), QStringLiteral("Ok"));
    EXPECT_EQ(
        AppendAttachmentChunkError(AppendAttachmentChunkError::UnknownError).name(), QStringLiteral("UnknownError"));
    // Created after the names of defined outcomes were asked for, so it sees only the two calls
    // below.
    LogCapture log;
    EXPECT_EQ(AppendAttachmentChunkError::fromInt(7), AppendAttachmentChunkError(AppendAttachmentChunkError::Ok));
    // The cast goes past fromInt(), so the object really holds 7 and name() can only give the
    // digits.
    EXPECT_EQ(AppendAttachmentChunkError(AppendAttachmentChunkError::Value(7)).name(), QStringLiteral("7"));
    // One line per call, in call order. The texts differ: fromInt() reports the value it was
    // given, name() the stored m_value.
    EXPECT_EQ(log.texts(QtCriticalMsg), (QStringList { "Unexpected value: 7", "Unexpected m_value: 7" }));
}

} // namespace attachment_chunk_messages_test
