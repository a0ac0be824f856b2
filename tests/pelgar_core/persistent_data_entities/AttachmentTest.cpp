/*
 * Checks attachment records, their byte-coded properties, the id-ordered set that holds them, and
 * the upload and download tasks that refer to them by id. Records and tasks carry a null state of
 * their own, separate from zero ids and empty strings, and the tests build both kinds to keep them
 * apart. The three enumerations are covered only by instantiating the shared EnumerationTest
 * suite, whose test bodies are in EnumerationTest.cpp. Text forms are compared literally, so
 * renaming a printed member means changing the expected strings here.
 */
#include "AttachmentDownloadTask.h"
#include "AttachmentSet.h"
#include "AttachmentUploadTask.h"

#include "ArgList.h"
#include "ArgMap.h"

#include "EnumerationTestCase.h"
#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Builds a non-null record in which only the ids and the file name vary. State, size, checksum and
// times stay fixed, so two results with different ids differ in nothing else.
Attachment attachment(qint64 attachmentId, qint64 textMessageId = 20, qint64 roomId = 30,
    const QString& fileName = QStringLiteral("a.txt"))
{
    return Attachment(attachmentId, textMessageId, roomId, AttachmentState::Initial, fileName, 5,
        QByteArray(20, '\x01'), AttachmentProperties(), 100, 200);
}

// The prefix "Attachments" has to differ from those of the other instantiations of this suite in
// the same test program. The undefined numbers of AttachmentState include the gaps inside the
// range, such as 6 and 10, as well as both ends. The last one listed is also used for the name
// test.
INSTANTIATE_TEST_SUITE_P(Attachments, EnumerationTest,
    testing::Values(
        makeEnumerationCase<AttachmentState>("AttachmentState", { 1, 5, 7, 8, 9, 12, 13, 14, 15 },
            { "Initial", "ChecksumCalculationOnClientSideInProgress", "ChecksumCalculationOnClientSideFailed",
                "UploadFromClientToServerInProgress", "UploadFromClientToServerFailed",
                "ChecksumVerificationOnServerSideInProgress", "ChecksumVerificationOnServerSideMismatch",
                "ChecksumVerificationOnServerSideFailed", "ReadyForDownloadFromServerToClient" },
            { -1, 0, 2, 3, 4, 6, 10, 11, 16 }, AttachmentState::Initial, "Unexpected intValue:"),
        makeEnumerationCase<AttachmentUploadTaskState>("AttachmentUploadTaskState", { 1, 2 }, { "Active", "Paused" },
            { -1, 0, 3 }, AttachmentUploadTaskState::Active, "Unexpected value:"),
        makeEnumerationCase<AttachmentDownloadTaskState>("AttachmentDownloadTaskState", { 1, 2, 3 },
            { "Active", "Paused", "Completed" }, { -1, 0, 4 }, AttachmentDownloadTaskState::Active,
            "Unexpected value:")),
    enumerationCaseName);

TEST(AttachmentTest, NullRecordIsUploadingAndPrintsNull)
{
    // A default-built record reports UploadFromClientToServerInProgress, not Initial, which is
    // what fromInt falls back to for an undefined number. Code that tells records apart by state
    // must therefore test isNull first.
    const Attachment null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.attachmentId(), 0);
    EXPECT_EQ(null.attachmentState(), AttachmentState::UploadFromClientToServerInProgress);
    EXPECT_TRUE(null.fileChecksum().isEmpty());
    EXPECT_FALSE(null.properties().hasThumbnail());
    EXPECT_EQ(null.toString(), QStringLiteral("Attachment[Null]"));

    // Zero ids and empty members do not make a record null; only default construction does so
    // here.
    const Attachment zero(0, 0, 0, AttachmentState::Initial, QString(), 0, QByteArray(), AttachmentProperties(), 0, 0);
    EXPECT_FALSE(zero.isNull());
}

TEST(AttachmentTest, TextFormPrintsChecksumInLowerCaseHex)
{
    AttachmentProperties properties;
    properties.setHasThumbnail(true);
    // The length 2 is given explicitly for the two raw bytes. 0x0a must print as "0a", with its
    // leading zero, and 0xff as "ff", giving "0aff".
    const Attachment a(7, 20, 30, AttachmentState::ReadyForDownloadFromServerToClient, QStringLiteral("b c.png"), 1024,
        QByteArray("\x0a\xff", 2), properties, 100, 200);
    EXPECT_EQ(a.toString(),
        QStringLiteral("Attachment[m_attachmentId=7, m_textMessageId=20, m_roomId=30, "
                       "m_attachmentState.name()=ReadyForDownloadFromServerToClient, m_fileName=b c.png, "
                       "m_fileSize=1024, QString(m_fileChecksum.toHex())=0aff, "
                       "m_properties=AttachmentProperties[m_hasThumbnail=true], m_createdUtcMillis=100, "
                       "m_lastModifiedUtcMillis=200]"));
}

TEST(AttachmentTest, PropertiesAndModificationTimeAreWritable)
{
    Attachment a = attachment(7);
    // The write goes through the reference that the non-const properties() returns. If it returned
    // a copy, the flag read back below would still be false.
    a.properties().setHasThumbnail(true);
    a.setLastModifiedUtcMillis(999);
    EXPECT_TRUE(a.properties().hasThumbnail());
    EXPECT_EQ(a.lastModifiedUtcMillis(), 999);
    EXPECT_EQ(a.createdUtcMillis(), 100);
}

TEST(AttachmentTest, HasSameKeysComparesTheThreeIdsOnly)
{
    const Attachment base = attachment(7);
    AttachmentProperties thumbnail;
    thumbnail.setHasThumbnail(true);
    // Shares the ids 7, 20 and 30 with the base but differs in state, name, size, checksum,
    // properties and both times, so a comparison that looked at one of these would fail.
    const Attachment otherMembers(7, 20, 30, AttachmentState::ChecksumVerificationOnServerSideMismatch,
        QStringLiteral("other"), 99, QByteArray("x"), thumbnail, 1, 2);
    EXPECT_TRUE(base.hasSameKeys(otherMembers));
    // Each call changes one id and keeps the other two, which shows that no id is left out of the
    // comparison.
    EXPECT_FALSE(base.hasSameKeys(attachment(8)));
    EXPECT_FALSE(base.hasSameKeys(attachment(7, 21)));
    EXPECT_FALSE(base.hasSameKeys(attachment(7, 20, 31)));
}

TEST(AttachmentPropertiesTest, ByteForm)
{
    LogCapture log;
    ArgMap defaultMap;
    ASSERT_TRUE(ArgMap::fromByteArray(AttachmentProperties().toByteArray(), &defaultMap));
    // Starts as true so that the check below proves that a false value was really stored under key
    // 1 and read back, not merely left unset.
    bool flag = true;
    EXPECT_TRUE(defaultMap.tryGetBool(1, &flag));
    EXPECT_FALSE(flag);

    AttachmentProperties withThumbnail;
    withThumbnail.setHasThumbnail(true);
    EXPECT_TRUE(AttachmentProperties::fromByteArray(withThumbnail.toByteArray()).hasThumbnail());

    ArgMap withoutKey;
    withoutKey.setBool(2, true);
    ArgMap wrongType;
    wrongType.setInt8(1, 1);
    ArgList notAMap;
    notAMap.appendBool(true);
    // Five inputs with no readable bool under key 1: no bytes, a lone 0x09 byte, a map holding
    // only key 2, an int8 under key 1, and a list in place of a map. Each reads as "no thumbnail".
    for (const QByteArray& bytes : { QByteArray(), QByteArray("\x09", 1), withoutKey.toByteArray(),
             wrongType.toByteArray(), notAMap.toByteArray() }) {
        EXPECT_FALSE(AttachmentProperties::fromByteArray(bytes).hasThumbnail()) << bytes.toHex().toStdString();
    }
    // The capture has been open since the start of the test, so this also shows that falling back
    // to the default is silent, even for malformed bytes.
    EXPECT_EQ(log.count(), 0);

    EXPECT_EQ(AttachmentProperties().toString(), QStringLiteral("AttachmentProperties[m_hasThumbnail=false]"));
}

TEST(AttachmentSetTest, OneAttachmentPerIdInIdOrder)
{
    // Id 9 is passed twice and the ids arrive unsorted; the set keeps one record per id and lists
    // 4 before 9.
    AttachmentSet set(QList<Attachment> { attachment(9), attachment(4), attachment(9) });
    EXPECT_EQ(set.attachmentIds().list(), (QList<qint64> { 4, 9 }));

    // Inserting an id that is already present replaces the stored record: afterwards id 4 carries
    // the file name "new" and the set has not grown by it.
    set.insert(attachment(4, 20, 30, QStringLiteral("new")));
    set.insert(attachment(6));
    EXPECT_EQ(set.attachmentIds().list(), (QList<qint64> { 4, 6, 9 }));
    EXPECT_EQ(set.value(4).fileName(), QStringLiteral("new"));
    // Looking up an absent id gives a null record, so callers can test isNull instead of checking
    // membership first.
    EXPECT_TRUE(set.value(5).isNull());

    const AttachmentSet two(QList<Attachment> { attachment(2), attachment(1) });
    EXPECT_EQ(two.toString(),
        QStringLiteral("AttachmentSet[") + attachment(1).toString() + QStringLiteral(", ") + attachment(2).toString()
            + QStringLiteral("]"));
    EXPECT_EQ(AttachmentSet().toString(), QStringLiteral("AttachmentSet[]"));
}

TEST(AttachmentTransferTaskTest, NullAndFullTasks)
{
    const AttachmentUploadTask upload;
    const AttachmentDownloadTask download;
    EXPECT_TRUE(upload.isNull());
    EXPECT_TRUE(download.isNull());
    EXPECT_EQ(upload.state(), AttachmentUploadTaskState::Active);
    EXPECT_EQ(download.state(), AttachmentDownloadTaskState::Active);
    EXPECT_TRUE(upload.filePathName().isEmpty());
    EXPECT_EQ(upload.toString(), QStringLiteral("AttachmentUploadTask[Null]"));
    EXPECT_EQ(download.toString(), QStringLiteral("AttachmentDownloadTask[Null]"));

    const AttachmentDownloadTask paused(17, QStringLiteral("/tmp/a.bin"), AttachmentDownloadTaskState::Paused);
    EXPECT_FALSE(paused.isNull());
    EXPECT_EQ(paused.attachmentId(), 17);
    EXPECT_EQ(paused.toString(),
        QStringLiteral("AttachmentDownloadTask[m_attachmentId=17, m_filePathName=/tmp/a.bin, m_state.name()=Paused]"));
    // Id 0 with an empty path still prints in full, not as "[Null]", so a task's null state does
    // not depend on its values either.
    EXPECT_EQ(AttachmentUploadTask(0, QString(), AttachmentUploadTaskState::Active).toString(),
        QStringLiteral("AttachmentUploadTask[m_attachmentId=0, m_filePathName=, m_state.name()=Active]"));
}

} // namespace
