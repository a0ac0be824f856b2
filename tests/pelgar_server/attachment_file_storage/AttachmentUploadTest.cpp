/*
 * Drives an attachment store through chunked uploads and checks stored bytes, attachment state,
 * progress entries and log lines. Each test first adds an attachment record with its size and
 * SHA-1, then appends chunks; the chunk that reaches the size moves the state to verification,
 * where a calculator hashes the stored file and settles on ready, mismatch or failed. Hashing
 * finishes later, so tests wait on the state instead of reading it straight after the last chunk.
 * Progress collects in m_progress as text ending in the attachment id and the byte count.
 */
#include "AttachmentFileStorageTestFixture.h"
#include "AttachmentUploadProgressEventSender.h"
#include "GreenTimer.h"
#include "LogCapture.h"

namespace {

constexpr qint64 kId = 7;

TEST_F(AttachmentFileStorageTest, ChunkedUploadOfSomeMiBIsStoredVerifiedAndReported)
{
    // The odd 123 bytes make the last chunk a short one: 3145851 bytes in chunks of 65536 give 48
    // full chunks and one of 123 bytes.
    const QByteArray content = patternBytes(3 * 1024 * 1024 + 123);
    addAttachment(kId, content.size(), sha1(content));

    ASSERT_EQ(upload(kId, content, 64 * 1024), AppendAttachmentChunkError::Ok);
    // The last byte ends the upload at once; the verification runs on.
    EXPECT_EQ(stateOf(kId), AttachmentState::ChecksumVerificationOnServerSideInProgress);
    // QPointer turns null when the calculator is destroyed, which is how the release is observed
    // at the end without touching a dead object.
    const QPointer<QObject> calculator = m_store->checksumCalculator(kId);
    ASSERT_FALSE(calculator.isNull());
    ASSERT_TRUE(waitForState(kId, AttachmentState::ReadyForDownloadFromServerToClient));
    EXPECT_EQ(storedBytes(kId), content);

    // The first chunk at once, the last chunk always, then the hashed bytes up to the whole file.
    const QString whole = QStringLiteral("2/7/%1").arg(content.size());
    ASSERT_GE(m_progress.size(), 3);
    EXPECT_EQ(m_progress.first(), QStringLiteral("2/7/65536"));
    EXPECT_EQ(m_progress.last(), whole);
    // The full size is expected twice: once from the last chunk and once from the end of hashing.
    EXPECT_GE(m_progress.count(whole), 2) << m_progress.join(' ').toStdString();
    // The division gives 48, so fewer entries than full chunks, hashing included, proves that
    // progress is throttled.
    EXPECT_LT(m_progress.size(), content.size() / (64 * 1024));

    // The pooled file and the calculator are released once done.
    EXPECT_TRUE(
        runUntilWithDeletes([&] { return m_store->attachmentFilePool()->count() == 0 && calculator.isNull(); }));
    EXPECT_FALSE(isHeldOpen(m_store->attachmentFilePathName(kId)));
}

TEST_F(AttachmentFileStorageTest, ChangedByteEndsInMismatchWithOneCriticalLineAndKeepsTheFile)
{
    QByteArray content = patternBytes(100000);
    addAttachment(kId, content.size(), sha1(content));
    // The flip comes after the checksum was recorded and leaves the size unchanged, so the upload
    // still completes and only the hash can tell the difference.
    content[5000] = char(content[5000] ^ 1);
    LogCapture log;

    ASSERT_EQ(upload(kId, content, 30000), AppendAttachmentChunkError::Ok);
    ASSERT_TRUE(waitForState(kId, AttachmentState::ChecksumVerificationOnServerSideMismatch));

    const QStringList critical = log.texts(QtCriticalMsg);
    ASSERT_EQ(critical.size(), 1);
    EXPECT_TRUE(critical.first().contains(QStringLiteral("ChecksumVerificationOnServerSideMismatch")));
    EXPECT_TRUE(critical.first().contains(QStringLiteral("file7.bin")));
    EXPECT_TRUE(critical.first().contains(m_store->attachmentFilePathName(kId)));
    EXPECT_EQ(storedBytes(kId), content);
    EXPECT_TRUE(m_progress.contains(QStringLiteral("2/7/100000")));
}

// Any client can announce one file and send another, as often as it likes: the log does not
// grow with it.
TEST_F(AttachmentFileStorageTest, ManyMismatchesWriteFewerLinesThanMismatches)
{
    constexpr int kUploads = 50;
    LogCapture log;
    for (int i = 0; i < kUploads; ++i) {
        const qint64 id = kId + 1 + i;
        // Both texts are four bytes long, so every upload completes and fails on its checksum
        // alone. A new id each round, 8 to 57, gives each mismatch its own record.
        addAttachment(id, 4, sha1("four"));
        ASSERT_EQ(upload(id, "FOUR", 4), AppendAttachmentChunkError::Ok);
        ASSERT_TRUE(waitForState(id, AttachmentState::ChecksumVerificationOnServerSideMismatch));
    }
    const QStringList critical = log.texts(QtCriticalMsg);
    ASSERT_FALSE(critical.isEmpty());
    EXPECT_LT(critical.size(), kUploads);
    EXPECT_TRUE(critical.first().contains(QStringLiteral("ChecksumVerificationOnServerSideMismatch")));
}

TEST_F(AttachmentFileStorageTest, ChunksMustContinueAtTheStoredSizeAndStayWithinTheFileSize)
{
    addAttachment(kId, 10, sha1("abcdefghij"));
    struct Step {
        qint64 offset;
        QByteArray data;
        AppendAttachmentChunkError expected;
        QByteArray storedAfter;
    };
    // With 4 bytes stored, offset 2 would overlap, 5 would leave a gap and -1 is negative.
    // "efghijk" starts at the right place but would end at 11, past the size of 10. The last step
    // ends at 7, which leaves the upload open.
    const QList<Step> steps = {
        { 0, "abcd", AppendAttachmentChunkError::Ok, "abcd" },
        { 2, "xy", AppendAttachmentChunkError::WrongChunkOffsetError, "abcd" },
        { 5, "xy", AppendAttachmentChunkError::WrongChunkOffsetError, "abcd" },
        { -1, "xy", AppendAttachmentChunkError::WrongChunkOffsetError, "abcd" },
        { 4, "efghijk", AppendAttachmentChunkError::ChunkDataTooLongError, "abcd" },
        { 4, "efg", AppendAttachmentChunkError::Ok, "abcdefg" },
    };
    for (const Step& step : steps) {
        EXPECT_EQ(m_store->appendAttachmentChunk(kId, step.offset, step.data, 10), step.expected)
            << step.offset << " " << step.data.constData();
        // Checked after refused chunks too: a refusal must leave the file untouched, or the next
        // valid offset would shift.
        EXPECT_EQ(storedBytes(kId), step.storedAfter);
    }
    EXPECT_EQ(stateOf(kId), AttachmentState::UploadFromClientToServerInProgress);

    // Exactly the file size completes it.
    EXPECT_EQ(m_store->appendAttachmentChunk(kId, 7, "hij", 10), AppendAttachmentChunkError::Ok);
    EXPECT_EQ(stateOf(kId), AttachmentState::ChecksumVerificationOnServerSideInProgress);
    EXPECT_TRUE(waitForState(kId, AttachmentState::ReadyForDownloadFromServerToClient));
}

TEST_F(AttachmentFileStorageTest, EmptyFileCompletesWithOneEmptyChunk)
{
    addAttachment(kId, 0, sha1(QByteArray()));

    // Offset 0 equals the stored size and the file size is already reached, so this one call both
    // creates the file and starts verification.
    EXPECT_EQ(m_store->appendAttachmentChunk(kId, 0, QByteArray(), 0), AppendAttachmentChunkError::Ok);
    EXPECT_TRUE(waitForState(kId, AttachmentState::ReadyForDownloadFromServerToClient));
    EXPECT_TRUE(QFileInfo(m_store->attachmentFilePathName(kId)).isFile());
    EXPECT_EQ(m_progress.first(), QStringLiteral("2/7/0"));
}

TEST_F(AttachmentFileStorageTest, HashingErrorEndsInTheFailedVerificationState)
{
    addAttachment(kId, 10, sha1("abcdefghij"));
    // No chunk is sent here, so the state that a completed upload would have set is put in place
    // by hand.
    attachments()->setAttachmentState(kId, AttachmentState::ChecksumVerificationOnServerSideInProgress);
    LogCapture log;

    // No file to hash.
    m_store->startChecksumVerification(kId);
    const QPointer<QObject> calculator = m_store->checksumCalculator(kId);

    ASSERT_TRUE(waitForState(kId, AttachmentState::ChecksumVerificationOnServerSideFailed));
    EXPECT_TRUE(log.texts(QtCriticalMsg).join(' ').contains(QStringLiteral("NoSuchFileError")));
    EXPECT_TRUE(runUntilWithDeletes([&] { return calculator.isNull(); }));
    EXPECT_EQ(m_store->checksumCalculator(kId), nullptr);
}

TEST_F(AttachmentFileStorageTest, RunningVerificationEndsWithTheServerWithoutReporting)
{
    // The size is large so that hashing is still under way when the server is destroyed.
    const QByteArray content = patternBytes(16 * 1024 * 1024);
    addAttachment(kId, content.size(), sha1(content));
    ASSERT_EQ(upload(kId, content, 1024 * 1024), AppendAttachmentChunkError::Ok);
    ASSERT_NE(m_store->checksumCalculator(kId), nullptr);
    const qsizetype reported = m_progress.size();

    m_server.reset();
    // Keeps the event loop turning, so that a late result or progress report would have its chance
    // to show up.
    runFor(300);

    EXPECT_EQ(m_progress.size(), reported);
    EXPECT_EQ(stateOf(kId), AttachmentState::ChecksumVerificationOnServerSideInProgress);
}

TEST_F(AttachmentFileStorageTest, ProgressIsThrottledPerAttachmentButTheLastChunkAlwaysReported)
{
    addAttachment(kId, 100, QByteArray());
    addAttachment(8, 100, QByteArray());
    auto* sender = m_store->progressEventSender();

    // The last argument is the time, passed in so that the outcome does not depend on the real
    // clock. Attachment 7 is reported at 1000 and held back at 1100 and 1200; attachment 8 is
    // reported at 1050 because it has its own entry.
    sender->onAttachmentChunkAppended(kId, 10, 1000);
    sender->onAttachmentChunkAppended(8, 10, 1050);
    sender->onAttachmentChunkAppended(kId, 20, 1100);
    sender->onAttachmentChunkAppended(kId, 30, 1200);
    // Its entry is still there; this chunk purges it.
    sender->onAttachmentChunkAppended(kId, 40, 1600);
    // With the old entry purged at 1600, this chunk is reported and opens a new interval, which
    // holds back the one at 1800.
    sender->onAttachmentChunkAppended(kId, 50, 1700);
    sender->onAttachmentChunkAppended(kId, 60, 1800);
    // Only 110 after the last report, yet it gets through because 100 is the whole file size.
    sender->onAttachmentChunkAppended(kId, 100, 1810);

    EXPECT_EQ(m_progress,
        QStringList({ QStringLiteral("2/7/10"), QStringLiteral("2/8/10"), QStringLiteral("2/7/50"),
            QStringLiteral("2/7/100") }));
}

TEST_F(AttachmentFileStorageTest, ProgressOfUnknownOrOverlongUploadsIsRefused)
{
    addAttachment(kId, 100, QByteArray());
    LogCapture log;

    m_store->progressEventSender()->onAttachmentChunkAppended(99, 10);
    // One byte past the size of 100, the smallest count that is refused.
    m_store->progressEventSender()->onAttachmentChunkAppended(kId, 101);

    EXPECT_TRUE(m_progress.isEmpty());
    EXPECT_EQ(log.texts(QtCriticalMsg),
        QStringList({ QStringLiteral("Attachment not found by attachmentId= 99"),
            QStringLiteral("attachment.fileSize() < numberOfUploadedBytes") }));
}

TEST_F(AttachmentFileStorageTest, IdleFileIsClosedAndTheNextChunkContinuesAtTheStoredSize)
{
    addAttachment(kId, 6, sha1("abcdef"));
    ASSERT_EQ(m_store->appendAttachmentChunk(kId, 0, "abc", 6), AppendAttachmentChunkError::Ok);
    const QString path = m_store->attachmentFilePathName(kId);
    AttachmentFile* pooled = m_store->attachmentFilePool()->attachmentFile(kId);
    ASSERT_TRUE(pooled->isOpen());
    ASSERT_TRUE(isHeldOpen(path));

    // What the idle timer does 5000 ms after the last use.
    emit pooled->findChild<GreenTimer*>()->timeout();
    ASSERT_TRUE(runUntilWithDeletes([&] { return !isHeldOpen(path); }));
    EXPECT_FALSE(m_store->attachmentFilePool()->contains(kId));

    // Offset 0 is refused because the reopened file still holds 3 bytes; closing it does not
    // restart the upload.
    EXPECT_EQ(m_store->appendAttachmentChunk(kId, 0, "abc", 6), AppendAttachmentChunkError::WrongChunkOffsetError);
    EXPECT_EQ(m_store->appendAttachmentChunk(kId, 3, "def", 6), AppendAttachmentChunkError::Ok);
    EXPECT_TRUE(waitForState(kId, AttachmentState::ReadyForDownloadFromServerToClient));
}

TEST_F(AttachmentFileStorageTest, FolderThatCannotBeMadeGivesFileWriteError)
{
    // A regular file where a folder of the path should be.
    const QString blocker = m_root + QStringLiteral("/blocker");
    // A folder cannot be created beneath a regular file whatever the user's rights, so the failure
    // also holds when the tests run as root.
    ASSERT_TRUE(FileUtil::writeAll(blocker, "file"));
    QObject otherServer;
    AttachmentFileStorage* blocked
        = createAttachmentFileStorage(m_engine.get(), blocker + QStringLiteral("/attachments"), &otherServer);
    addAttachment(kId, 3, QByteArray());

    EXPECT_EQ(blocked->appendAttachmentChunk(kId, 0, "abc", 3), AppendAttachmentChunkError::FileWriteError);
    EXPECT_FALSE(blocked->writeAttachmentFile(kId, "abc"));
    EXPECT_FALSE(blocked->writeAttachmentThumbnail(kId, "abc"));
    // The source is the blocker itself, which exists, so the import fails on its destination and
    // not on a missing source.
    EXPECT_FALSE(blocked->importAttachmentFile(kId, QSharedPointer<QFile>::create(blocker)));
    EXPECT_EQ(m_progress, QStringList());
}

} // namespace
