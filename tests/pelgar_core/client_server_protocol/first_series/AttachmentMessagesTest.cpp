/*
 * Checks how attachment messages are read, printed and written, from queries by page or id to
 * creating, renaming, moving and deleting, and upload progress. The table feeds hand-built items
 * through check() and dwells on input that is accepted but written back differently: a missing
 * page size, surplus items, repeated or incomplete raw ids and a broken error item. The text
 * helpers have fixed request and room ids, which must match the rows that use them. The two
 * closing tests start from constructed objects, where the table starts from bytes.
 */
#include "AttachmentIdToLastModifiedRequest.h"
#include "AttachmentPagesRequest.h"
#include "AttachmentSummaryChecksumsRequest.h"
#include "AttachmentUploadProgressEvent.h"
#include "AttachmentsRequest.h"
#include "CreateAttachmentRequest.h"
#include "DeleteAttachmentRequest.h"
#include "DeleteAttachmentResponse.h"
#include "MoveAttachmentToAnotherTextMessageRequest.h"
#include "MoveAttachmentToAnotherTextMessageResponse.h"
#include "RenameAttachmentRequest.h"
#include "RenameAttachmentResponse.h"

#include "MessageTesting.h"

namespace first_series_attachment_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

// An error built from a text alone gets the code CommonError, which kDeniedText relies on. The
// refused delete uses the two as a pair: this one for the incoming item, the other for the printed
// form.
const ResponseError kDenied(QStringLiteral("Permission denied."));
const QString kDeniedText
    = QStringLiteral("m_error=ResponseError[m_errorCode.name()=CommonError, m_errorText=Permission denied.]");

// Packs the ids as bare 8-byte little-endian values without type codes or a count, so { 3, 5 }
// gives 16 bytes and the number of ids follows from the length alone. Wrap the result in
// byteArray() to make it an item; an Int64List with the same ids is another item type and is
// refused.
QByteArray rawIds(const QList<qint64>& ids)
{
    QByteArray bytes;
    for (const qint64 id : ids) {
        bytes += littleEndian<qint64>(id);
    }
    return bytes;
}

// Fits only rows with request id 7. Pass 10 where the input gives no usable page size, since that
// is the default the request falls back to.
QString summaryText(int pageSize)
{
    return QStringLiteral("AttachmentSummaryChecksumsRequest[requestId()=7, m_attachmentsPerPage=%1]").arg(pageSize);
}

// Fits only rows with request id 5 and room 9; the default page size is 10 here too.
QString pagesText(int pageSize)
{
    return QStringLiteral("AttachmentPagesRequest[requestId()=5, m_roomId=9, m_attachmentsPerPage=%1]").arg(pageSize);
}

} // namespace

// Has no set-up or members, so rows cannot affect one another through the fixture.
class FirstSeriesAttachmentMessageTest : public testing::TestWithParam<Case> { };

TEST_P(FirstSeriesAttachmentMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// A page size is read only from a list of exactly the right length: [7, 25] gives 25, while [7]
// and [7, 25, 1] both give 10 and are written back as [7, 10]. At that length its type must fit
// too, so an Int64 25 is refused and not replaced by 10. Raw ids are read eight bytes at a time:
// 16 bytes for 2 and 1 plus a tail of 4 give two ids, written back as 1, 2. std::nullopt fills the
// place of the output bytes in rows that need none but set the value after it.
INSTANTIATE_TEST_SUITE_P(AttachmentMessages, FirstSeriesAttachmentMessageTest,
    testing::Values(
        // The page size counts only in a list of exactly its length.
        Case { "summary checksums of an older client", Type::AttachmentSummaryChecksumsRequest, int32(7),
            summaryText(10), {}, int32(7) + int32(10), false },
        Case { "summary checksums in pages of 25", Type::AttachmentSummaryChecksumsRequest, int32(7) + int32(25),
            summaryText(25), {}, std::nullopt, false },
        Case { "summary checksums of three items", Type::AttachmentSummaryChecksumsRequest,
            int32(7) + int32(25) + int32(1), summaryText(10), {}, int32(7) + int32(10) },
        Case { "summary checksums with a wide page size", Type::AttachmentSummaryChecksumsRequest, int32(7) + int64(25),
            {}, { "Wrong args: \"ArgList[Int32:7, Int64:25]\"" } },
        Case { "summary checksums without an id", Type::AttachmentSummaryChecksumsRequest, int64(7), {},
            { "Wrong args: \"ArgList[Int64:7]\"" } },
        Case { "pages of an older client", Type::AttachmentPagesRequest, int32(5) + int64(9), pagesText(10), {},
            int32(5) + int64(9) + int32(10), false },
        Case { "pages of 5", Type::AttachmentPagesRequest, int32(5) + int64(9) + int32(5), pagesText(5), {},
            std::nullopt, false },
        Case { "pages of four items", Type::AttachmentPagesRequest, int32(5) + int64(9) + int32(5) + boolean(true),
            pagesText(10), {}, int32(5) + int64(9) + int32(10) },
        Case { "pages with a narrow page size", Type::AttachmentPagesRequest, int32(5) + int64(9) + int16(5), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:9, Int16:5]\"" } },
        // The range is taken as it comes.
        Case { "last-modified times of a reversed range", Type::AttachmentIdToLastModifiedRequest,
            int32(5) + int64(9) + int64(50) + int64(10),
            QStringLiteral("AttachmentIdToLastModifiedRequest[requestId()=5, m_roomId=9, "
                           "m_attachmentIdRange=EntityIdRange[50..10]]") },
        Case { "last-modified times without the range's end", Type::AttachmentIdToLastModifiedRequest,
            int32(5) + int64(9) + int64(50), {}, { "Wrong args: \"ArgList[Int32:5, Int64:9, Int64:50]\"" } },
        // Raw ids: whole 8-byte values, sorted, without repeats.
        Case { "attachments by id", Type::AttachmentsRequest, int32(5) + byteArray(rawIds({ 5, 3, 5 })),
            QStringLiteral("AttachmentsRequest[requestId()=5, m_attachmentIds.size()=2]"), {},
            int32(5) + byteArray(rawIds({ 3, 5 })) },
        Case { "attachments by id with a short tail", Type::AttachmentsRequest,
            int32(5) + byteArray(rawIds({ 2, 1 }) + QByteArray(4, '\x7f')),
            QStringLiteral("AttachmentsRequest[requestId()=5, m_attachmentIds.size()=2]"), {},
            int32(5) + byteArray(rawIds({ 1, 2 })) },
        Case { "attachments by no id", Type::AttachmentsRequest, int32(5) + byteArray({}),
            QStringLiteral("AttachmentsRequest[requestId()=5, m_attachmentIds.size()=0]") },
        Case { "attachments by a list of ids", Type::AttachmentsRequest, int32(5) + int64List({ 3 }), {},
            { "Wrong args: \"ArgList[Int32:5, Int64List(1)[3]]\"" } },
        // The text names the message before the room.
        Case { "attachment for the latest message", Type::CreateAttachmentRequest,
            int32(5) + int64(9) + int64(-1) + string(QStringLiteral("a.txt")) + int64(12),
            QStringLiteral("CreateAttachmentRequest[requestId()=5, m_textMessageId=-1, m_roomId=9, m_fileName=a.txt, "
                           "m_fileSize=12]") },
        Case { "attachment without its size", Type::CreateAttachmentRequest,
            int32(5) + int64(9) + int64(-1) + string(QStringLiteral("a.txt")), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:9, Int64:-1, String[a.txt]]\"" } },
        Case { "rename to no name", Type::RenameAttachmentRequest, int32(5) + int64(4) + string({}),
            QStringLiteral("RenameAttachmentRequest[m_attachmentId=4, m_attachmentFileName=]") },
        Case { "delete", Type::DeleteAttachmentRequest, int32(5) + int64(4),
            QStringLiteral("DeleteAttachmentRequest[m_attachmentId=4]") },
        Case { "delete by an Int32", Type::DeleteAttachmentRequest, int32(5) + int32(4), {},
            { "Wrong args: \"ArgList[Int32:5, Int32:4]\"" } },
        Case { "move", Type::MoveAttachmentToAnotherTextMessageRequest, int32(5) + int64(4) + int64(8),
            QStringLiteral(
                "MoveAttachmentToAnotherTextMessageRequest[m_attachmentIdToBeMoved=4, m_textMessageIdToMoveInto=8]") },
        Case { "move without a target", Type::MoveAttachmentToAnotherTextMessageRequest, int32(5) + int64(4), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:4]\"" } },
        Case { "upload progress", Type::AttachmentUploadProgressEvent, int64(4) + int64(4096),
            QStringLiteral("AttachmentUploadProgressEvent[m_attachmentId=4, m_numberOfBytesDone=4096]") },
        Case { "upload progress of an Int32 id", Type::AttachmentUploadProgressEvent, int32(4) + int64(4096), {},
            { "Wrong args: \"ArgList[Int32:4, Int64:4096]\"" } },
        // Outcomes.
        Case { "renamed", Type::RenameAttachmentResponse, int32(5) + errorItem(),
            "RenameAttachmentResponse[m_requestId=5, " + noError() + "]" },
        Case { "delete refused", Type::DeleteAttachmentResponse, int32(5) + errorItem(kDenied),
            "DeleteAttachmentResponse[m_requestId=5, " + kDeniedText + "]" },
        Case { "moved, error item that is no error", Type::MoveAttachmentToAnotherTextMessageResponse,
            int32(5) + byteArray("\x06"),
            "MoveAttachmentToAnotherTextMessageResponse[m_requestId=5, " + noError() + "]",
            { "Invalid serializedResponseError" }, int32(5) + errorItem() },
        Case { "moved without an error item", Type::MoveAttachmentToAnotherTextMessageResponse, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } }));

// Sorting and dropping repeats happen on reading, not in the constructor or in toArgs(). A sender
// that builds a request from { 9, 2, 9 } therefore sends 24 bytes of ids, and the receiver sees
// two ids.
TEST(FirstSeriesAttachmentMessagesTest, ConstructedIdsAreWrittenAsGivenAndReadBackAsASet)
{
    const AttachmentsRequest request(5, { 9, 2, 9 });
    EXPECT_EQ(request.toArgs().toByteArray(), int32(5) + byteArray(rawIds({ 9, 2, 9 })));
    // The size is that of the stored list, so the repeated 9 still counts and gives 3; the same
    // request read back would print 2.
    EXPECT_EQ(request.toString(), QStringLiteral("AttachmentsRequest[requestId()=5, m_attachmentIds.size()=3]"));
    // The parentheses around the list are needed: without them the preprocessor would split the
    // macro's arguments at the comma inside the braces.
    EXPECT_EQ(AttachmentsRequest::fromArgs(request.toArgs()).attachmentIds(), (QList<qint64> { 2, 9 }));
}

// A default-constructed message prints Null in place of all its fields, so it cannot be mistaken
// for one whose ids happen to be 0. The sample covers requests, an event and a response.
TEST(FirstSeriesAttachmentMessagesTest, NullMessagesPrintAsNull)
{
    EXPECT_EQ(CreateAttachmentRequest().toString(), QStringLiteral("CreateAttachmentRequest[Null]"));
    EXPECT_EQ(DeleteAttachmentRequest().toString(), QStringLiteral("DeleteAttachmentRequest[Null]"));
    EXPECT_EQ(AttachmentUploadProgressEvent().toString(), QStringLiteral("AttachmentUploadProgressEvent[Null]"));
    EXPECT_EQ(RenameAttachmentResponse().toString(), QStringLiteral("RenameAttachmentResponse[Null]"));
}

} // namespace first_series_attachment_messages_test
