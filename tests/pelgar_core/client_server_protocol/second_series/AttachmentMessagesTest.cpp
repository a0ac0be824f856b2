/*
 * Checks the messages about attachment records, their upload state, checksums and synchronisation,
 * and the events that announce changes to them. Case entries are bodies that are read, printed and
 * written back; Built entries are constructed messages whose bytes and text are compared. Both
 * draw on the same helpers at the top, where attachmentItems() gives a record as bytes and
 * attachment() the same record as an object. The last test stands apart from the tables: it looks
 * at a mark on the state request that neither the printed text nor the written bytes show.
 */
#include "AttachmentChecksumCalculationProgressBroadcast.h"
#include "AttachmentCreatedEvent.h"
#include "AttachmentDeletedEvent.h"
#include "AttachmentFileInfoRequest.h"
#include "AttachmentFileInfoResponse.h"
#include "AttachmentIdToLastModifiedResponse.h"
#include "AttachmentPagesResponse.h"
#include "AttachmentSummaryChecksumsResponse.h"
#include "AttachmentUpdatedEvent.h"
#include "AttachmentsResponse.h"
#include "CreateAttachmentResponse.h"
#include "SetAttachmentFileChecksumRequest.h"
#include "SetAttachmentFileChecksumResponse.h"
#include "UpdateAttachmentStateRequest.h"
#include "UpdateAttachmentStateResponse.h"

#include "MessageTesting.h"

namespace attachment_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

// The error of the refused answers, used both as an item in bodies and as a constructor argument.
const ResponseError kFinal(ResponseErrorCode::ClientError, QStringLiteral("AttachmentState is in it's final state."));
// Must spell the code and text of kFinal exactly, since it is joined into whole expected strings.
const QString kFinalText = QStringLiteral(
    "m_error=ResponseError[m_errorCode.name()=ClientError, m_errorText=AttachmentState is in it's final state.]");

// The ten items of one record, in the order of the constructor arguments in attachment(), so the
// two must be changed together. Only the id varies. The 8 is the number of
// UploadFromClientToServerInProgress, and the properties are serialised on their own first and
// then put in as a single ByteArray item.
QByteArray attachmentItems(qint64 id)
{
    return int64(id) + int64(7) + int64(5) + int8(8) + string(QStringLiteral("a.txt")) + int64(12) + byteArray("\x01")
        + byteArray(AttachmentProperties().toByteArray()) + int64(1000) + int64(2000);
}
// What attachmentItems() with the same id must read as. Its toString() supplies the expected text
// of the record, so the tables follow the format of Attachment instead of spelling it out.
Attachment attachment(qint64 id)
{
    return Attachment(id, 7, 5, AttachmentState::UploadFromClientToServerInProgress, QStringLiteral("a.txt"), 12,
        "\x01", AttachmentProperties(), 1000, 2000);
}

// The text for request 5 and attachment 4. A state with an undefined number prints as Initial,
// just like a real Initial, so this text cannot tell the two apart.
QString stateRequestText(const char* state)
{
    return QStringLiteral("UpdateAttachmentStateRequest[requestId()=5, m_attachmentId=4, m_attachmentState.name()=%1]")
        .arg(QLatin1String(state));
}

} // namespace

// One empty fixture for each parameter type. The two suites below share the prefix
// AttachmentMessages, and the fixture names keep them distinct.
class AttachmentMessageTest : public testing::TestWithParam<Case> { };
class BuiltAttachmentMessageTest : public testing::TestWithParam<Built> { };

// A separate body to write back is given where reading changes something: state 6 comes in, and
// int8(1), which is Initial, goes out. Checksums are printed as hex, two digits for each byte, so
// the bytes a9 and 99 give a999 and an empty checksum gives nothing after the equals sign.
TEST_P(AttachmentMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// A record travels as one ByteArray around its items, a list as a ByteArray of such ByteArrays.
// The list is sorted: ids 9 and 4 come in, 4 and 9 go out. An empty ByteArray reads as the null
// record or as an empty map. One broken element refuses the whole list: int64(4), nine bytes with
// its leading kind byte, stands where a ByteArray is wanted. A broken error item is milder:
// int8(2) lacks the text after it, so it is logged, read as no error and written back as
// errorItem().
INSTANTIATE_TEST_SUITE_P(AttachmentMessages, AttachmentMessageTest,
    testing::Values(Case { "file info wanted", Type::AttachmentFileInfoRequest, int32(5) + int64(4),
                        QStringLiteral("AttachmentFileInfoRequest[requestId()=5, m_attachmentId=4]") },
        Case { "file info", Type::AttachmentFileInfoResponse, int32(5) + int64(4) + boolean(true) + int64(1024),
            "AttachmentFileInfoResponse[m_requestId=5, " + noError()
                + ", m_attachmentId=4, m_isFileExistOnServer=true, m_uploadedPartSize=1024]" },
        Case { "file info of three items", Type::AttachmentFileInfoResponse, int32(5) + int64(4) + boolean(true), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:4, Bool:true]\"" } },
        // The state: an undefined number reads as Initial, and the request says so.
        Case { "state ready", Type::UpdateAttachmentStateRequest, int32(5) + int64(4) + int8(15),
            stateRequestText("ReadyForDownloadFromServerToClient") },
        Case { "state 6", Type::UpdateAttachmentStateRequest, int32(5) + int64(4) + int8(6),
            stateRequestText("Initial"), { "Unexpected intValue: 6" }, int32(5) + int64(4) + int8(1) },
        Case { "state -1", Type::UpdateAttachmentStateRequest, int32(5) + int64(4) + int8(-1),
            stateRequestText("Initial"), { "Unexpected intValue: -1" }, int32(5) + int64(4) + int8(1) },
        Case { "state as an Int32", Type::UpdateAttachmentStateRequest, int32(5) + int64(4) + int32(15), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:4, Int32:15]\"" } },
        Case { "state refused", Type::UpdateAttachmentStateResponse, int32(5) + errorItem(kFinal),
            "UpdateAttachmentStateResponse[m_requestId=5, " + kFinalText + "]" },
        Case { "state set, error item that is no error", Type::UpdateAttachmentStateResponse,
            int32(5) + byteArray(int8(2)), "UpdateAttachmentStateResponse[m_requestId=5, " + noError() + "]",
            { "\"Wrong args; it=ArgReader[m_args=ArgList[Int8:2], m_nextIndex=1, m_errorText=Cannot read QString by "
              "index 1]\"" },
            int32(5) + errorItem() },
        // The checksum, whatever its length; its request prints its null flag by another name.
        Case { "checksum", Type::SetAttachmentFileChecksumRequest, int32(5) + int64(4) + byteArray("\xa9\x99"),
            QStringLiteral("SetAttachmentFileChecksumRequest[isNull()=false, requestId()=5, m_attachmentId=4, "
                           "m_attachmentFileChecksum=a999]") },
        Case { "empty checksum", Type::SetAttachmentFileChecksumRequest, int32(5) + int64(4) + byteArray({}),
            QStringLiteral("SetAttachmentFileChecksumRequest[isNull()=false, requestId()=5, m_attachmentId=4, "
                           "m_attachmentFileChecksum=]") },
        Case { "checksum set", Type::SetAttachmentFileChecksumResponse, int32(5) + errorItem(),
            "SetAttachmentFileChecksumResponse[m_requestId=5, " + noError() + "]" },
        // Records.
        Case { "attachment created", Type::CreateAttachmentResponse,
            int32(5) + errorItem() + byteArray(attachmentItems(4)),
            "CreateAttachmentResponse[m_requestId=5, " + noError() + ", m_attachment=" + attachment(4).toString()
                + "]" },
        Case { "no attachment created", Type::CreateAttachmentResponse, int32(5) + errorItem() + byteArray({}),
            "CreateAttachmentResponse[m_requestId=5, " + noError() + ", m_attachment=Attachment[Null]]" },
        Case { "attachment creation refused", Type::CreateAttachmentResponse,
            int32(5) + errorItem(kFinal) + byteArray({}),
            "CreateAttachmentResponse[m_requestId=5, " + kFinalText + ", m_attachment=Attachment[Null]]" },
        Case { "attachments, sorted by id", Type::AttachmentsResponse,
            int32(5) + byteArray(byteArray(attachmentItems(9)) + byteArray(attachmentItems(4))),
            "AttachmentsResponse[m_requestId=5, " + noError() + ", m_attachments.size()=2]", {},
            int32(5) + byteArray(byteArray(attachmentItems(4)) + byteArray(attachmentItems(9))) },
        Case { "attachments with a broken one", Type::AttachmentsResponse, int32(5) + byteArray(int64(4)), {},
            { "\"Cannot read QByteArray by index 0\"",
                "Wrong args: \"ArgList[Int32:5, ByteArray(9)[8, 4, 0 .. 0, 0, 0]]\"" } },
        // Synchronisation.
        Case { "summary checksums of a user without rooms", Type::AttachmentSummaryChecksumsResponse,
            int32(5) + byteArray({}),
            "AttachmentSummaryChecksumsResponse[m_requestId=5, " + noError() + ", m_roomIdToChecksumMap={}]" },
        Case { "summary checksums", Type::AttachmentSummaryChecksumsResponse,
            int32(5) + byteArray(int64(2) + byteArray("\x0f")),
            "AttachmentSummaryChecksumsResponse[m_requestId=5, " + noError() + ", m_roomIdToChecksumMap={2:0f}]" },
        Case { "pages", Type::AttachmentPagesResponse, int32(5) + int64(9) + byteArray({}),
            "AttachmentPagesResponse[m_requestId=5, " + noError()
                + ", m_roomId=9, m_attachmentPages=EntityPageList[]]" },
        Case { "last-modified times of an empty range", Type::AttachmentIdToLastModifiedResponse,
            int32(5) + int64(9) + int64(10) + int64(20) + byteArray({}),
            "AttachmentIdToLastModifiedResponse[m_requestId=5, " + noError()
                + ", m_roomId=9, m_requestedAttachmentIdRange=EntityIdRange[10..20], "
                  "m_attachmentIdToLastModifiedMap=EntityIdToLastModifiedMap[]]" },
        // Events and the progress broadcast.
        Case { "attachment created event of the null record", Type::AttachmentCreatedEvent, byteArray({}),
            QStringLiteral("AttachmentCreatedEvent[m_attachment=Attachment[Null]]") },
        Case { "attachment updated event", Type::AttachmentUpdatedEvent, byteArray(attachmentItems(4)),
            "AttachmentUpdatedEvent[m_attachment=" + attachment(4).toString() + "]" },
        Case { "attachment deleted", Type::AttachmentDeletedEvent, int64(4),
            QStringLiteral("AttachmentDeletedEvent[m_attachmentId=4]") },
        Case { "checksum progress", Type::AttachmentChecksumCalculationProgressBroadcast, int64(4) + int64(4096),
            QStringLiteral(
                "AttachmentChecksumCalculationProgressBroadcast[m_attachmentId=4, m_numberOfBytesDone=4096]") },
        Case { "checksum progress without its count", Type::AttachmentChecksumCalculationProgressBroadcast, int64(4),
            {}, { "Wrong args: \"ArgList[Int64:4]\"" } }));

TEST_P(BuiltAttachmentMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// AttachmentFileInfoResponse writes four items and no error item, though its text still shows the
// no-error part. CreateAttachmentResponse does write one, so a null attachment gives two empty
// ByteArrays in a row, first the error and then the record. The null requests show what their
// fields start as: the state request writes int8(1), Initial, after two zeros. They also print
// differently: the state request shrinks to Null in brackets, while the checksum request lists its
// fields, led by isNull()=true.
INSTANTIATE_TEST_SUITE_P(AttachmentMessages, BuiltAttachmentMessageTest,
    testing::Values(Built { "file info", make<AttachmentFileInfoResponse>(5, 4, false, 0),
                        int32(5) + int64(4) + boolean(false) + int64(0),
                        "AttachmentFileInfoResponse[m_requestId=5, " + noError()
                            + ", m_attachmentId=4, m_isFileExistOnServer=false, m_uploadedPartSize=0]" },
        Built { "state refused", make<UpdateAttachmentStateResponse>(5, kFinal), int32(5) + errorItem(kFinal),
            "UpdateAttachmentStateResponse[m_requestId=5, " + kFinalText + "]" },
        Built { "failed creation", make<CreateAttachmentResponse>(5, Attachment()),
            int32(5) + byteArray({}) + byteArray({}),
            "CreateAttachmentResponse[m_requestId=5, " + noError() + ", m_attachment=Attachment[Null]]" },
        Built { "deleted", make<AttachmentDeletedEvent>(4), int64(4),
            QStringLiteral("AttachmentDeletedEvent[m_attachmentId=4]") },
        Built { "null state request", make<UpdateAttachmentStateRequest>(), int32(0) + int64(0) + int8(1),
            QStringLiteral("UpdateAttachmentStateRequest[Null]") },
        Built { "null checksum request", make<SetAttachmentFileChecksumRequest>(), int32(0) + int64(0) + byteArray({}),
            QStringLiteral("SetAttachmentFileChecksumRequest[isNull()=true, requestId()=0, m_attachmentId=0, "
                           "m_attachmentFileChecksum=]") }));

// A state the client cannot mean is read as Initial for the record, but the handler must be
// able to refuse it instead of storing Initial.
TEST(AttachmentMessagesTest, UndefinedStateIsKnownAsSuch)
{
    // Puts the number into an otherwise valid body, request 5 and attachment 4, so that only the
    // state can make a difference.
    const auto readState = [](qint8 state) {
        const Read read = readBody(Type::UpdateAttachmentStateRequest, int32(5) + int64(4) + int8(state));
        // Returned by value, because the message belongs to read and goes away with it when the
        // lambda ends.
        return *dynamic_cast<const UpdateAttachmentStateRequest*>(read.message.get());
    };
    // The nine defined numbers, which have gaps between them. 1 is the telling one: it is Initial
    // itself and must not be marked, although undefined numbers read as Initial too.
    for (const qint8 state : { 1, 5, 7, 8, 9, 12, 13, 14, 15 }) {
        const UpdateAttachmentStateRequest request = readState(state);
        // The number has to survive reading, so none of these may fall back to Initial.
        EXPECT_EQ(int(request.attachmentState().value()), state);
        EXPECT_FALSE(request.isAttachmentStateUndefined()) << int(state);
    }
    // 0 and -1 lie below the defined numbers, 6 and 10 in gaps between them.
    for (const qint8 state : { 0, 6, 10, -1 }) {
        const UpdateAttachmentStateRequest request = readState(state);
        // This equals a state that was really sent as 1, so only the mark checked next lets a
        // caller tell the two apart.
        EXPECT_EQ(request.attachmentState(), AttachmentState(AttachmentState::Initial));
        EXPECT_TRUE(request.isAttachmentStateUndefined()) << int(state);
        // A copy, as the connection hands it to the main thread, still knows.
        const std::unique_ptr<NetworkMessage> copy(request.clone());
        // The copied state already reads Initial, so the mark cannot be worked out from it again;
        // the clone has to carry it along.
        EXPECT_TRUE(static_cast<const UpdateAttachmentStateRequest&>(*copy).isAttachmentStateUndefined());
    }
}

} // namespace attachment_messages_test
