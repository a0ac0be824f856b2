/*
 * Runs the attachment store against real files and a real database, checking paths, chunked reads
 * and uploads, whole-file writes, deletion, verification and the start-up sweep. Database writes
 * through the engine or its DAOs make the process-wide CommitGate hold, and file changes made
 * meanwhile wait for the commit. Tests therefore call endTurn either before touching files, so
 * that changes show at once, or afterwards, to see the delayed effect. Output buffers start as
 * "untouched" so that a failed read which still wrote to its buffer is noticed. LogCapture objects
 * are created after the set-up whose messages should not count.
 */
#include "AttachmentFileStorageTestFixture.h"
#include "LogCapture.h"
#include "OpenFilesHeadroom.h"
#include "RoomEngine.h"
#include "TimeRange.h"
#include "UserDeletedEngineEvent.h"

namespace {

constexpr qint64 kAttachmentOne = 1;

// Paths come back relative to the directory with a leading slash, such as "/ef/48", folders as
// well as files, and hidden entries too. Sorting is needed because the iterator promises no order.
// A directory that does not exist gives an empty list, so an empty result alone does not prove
// that the folder is there. Links are listed but not followed.
QStringList entriesUnder(const QString& directory)
{
    QStringList entries;
    QDirIterator it(directory, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries.append(it.next().mid(directory.size()));
    }
    entries.sort();
    return entries;
}

// Pins the layout on disk: files already stored are found again only while an id keeps mapping to
// the same path. The 40 hex digits of the digest are split 2/2/36, so id 1 gives 3d, a8 and a name
// of 36 digits.
TEST_F(AttachmentFileStorageTest, PathIsTwoFoldersFromTheSha1OfTheLittleEndianId)
{
    // SHA-1 of 01 00 00 00 00 00 00 00 and of 03 00 00 00 00 00 00 00.
    EXPECT_EQ(m_store->attachmentFilePathName(1),
        m_attachmentsDirectory + QStringLiteral("/3d/a8/9ee273be13437e7ecf760f3fbd4dc0e8d1fe"));
    EXPECT_EQ(m_store->attachmentFilePathName(3),
        m_attachmentsDirectory + QStringLiteral("/ef/48/62c8fb031cd58eba3b882589e445c7e1f0e2"));
    // Asking for a path must not create folders, or lookups of unknown ids would litter the tree.
    EXPECT_FALSE(QDir(m_attachmentsDirectory).exists());
}

// Reading at or past the end is a success with no bytes, while a negative offset or size is a
// failure that leaves the caller's buffer alone.
TEST_F(AttachmentFileStorageTest, ReadsGiveAtMostTheRequestedBytesAndRefuseNegativeRanges)
{
    ASSERT_TRUE(m_store->writeAttachmentFile(1, "0123456789"));
    struct Case {
        qint64 offset;
        int size;
        bool ok;
        QByteArray out;
    };
    // The file has 10 bytes. Offset 8 with size 100 leaves two bytes to give, "89"; offset 10 is
    // exactly the end and 20 lies beyond it, and both succeed with an empty result that replaces
    // "untouched".
    const QList<Case> cases = {
        { 2, 4, true, "2345" },
        { 8, 100, true, "89" },
        { 10, 5, true, "" },
        { 20, 5, true, "" },
        { 0, 0, true, "" },
        { -1, 4, false, "untouched" },
        { 0, -1, false, "untouched" },
    };
    for (const Case& c : cases) {
        // Set afresh for each case, so bytes from the case before cannot pass for a result.
        QByteArray out = "untouched";
        EXPECT_EQ(m_store->readAttachmentChunk(1, c.offset, c.size, &out), c.ok) << c.offset << " " << c.size;
        EXPECT_EQ(out, c.out) << c.offset << " " << c.size;
    }
    QByteArray out = "untouched";
    // No file was written for id 2: a missing file is an error, unlike an offset past the end of
    // an existing one.
    EXPECT_FALSE(m_store->readAttachmentChunk(2, 0, 4, &out));
    EXPECT_EQ(out, QByteArray("untouched"));
}

// A client may ask for any length, so the store itself has to cap it.
TEST_F(AttachmentFileStorageTest, ReadLengthIsCutToWhatOneFrameCarries)
{
    // At 9 MiB the file is longer than the 8 MiB bound checked below, so it is the cap and not the
    // end of the file that shortens the read.
    const QByteArray content = patternBytes(9 * 1024 * 1024);
    ASSERT_TRUE(m_store->writeAttachmentFile(1, content));

    QByteArray out;
    ASSERT_TRUE(m_store->readAttachmentChunk(1, 0, std::numeric_limits<int>::max(), &out));
    EXPECT_EQ(out.size(), AttachmentFileStorageImpl::kMaxReadChunkLength);
    EXPECT_LT(out.size(), 8 * 1024 * 1024);
    // The cut must keep the front of the range, since a reader continues at its offset plus the
    // bytes received.
    EXPECT_EQ(out, content.left(out.size()));
}

// Ids 1 and 3 hash to different top folders, so removing one shows whether the clean-up stays
// within its own branch.
TEST_F(AttachmentFileStorageTest, DeletingRemovesFileThumbnailAndEmptyFoldersUpToTheAttachmentsDirectory)
{
    ASSERT_TRUE(m_store->writeAttachmentFile(1, "one"));
    ASSERT_TRUE(m_store->writeAttachmentThumbnail(1, "png"));
    ASSERT_TRUE(m_store->writeAttachmentFile(3, "three"));

    EXPECT_TRUE(m_store->deleteAttachmentFile(1));
    // The thumbnail shares the folder with its file. Had it been left behind, /3d/a8 would not be
    // empty and would still be listed here.
    EXPECT_EQ(entriesUnder(m_attachmentsDirectory),
        QStringList({ QStringLiteral("/ef"), QStringLiteral("/ef/48"),
            QStringLiteral("/ef/48/62c8fb031cd58eba3b882589e445c7e1f0e2") }));

    EXPECT_TRUE(m_store->deleteAttachmentFile(3));
    // With the last file gone the attachments directory goes as well, but the climb must end
    // there: its parent also holds the database.
    EXPECT_FALSE(QDir(m_attachmentsDirectory).exists());
    // Nothing there: nothing to do.
    EXPECT_TRUE(m_store->deleteAttachmentFile(3));
    EXPECT_TRUE(QDir(m_root).exists());
}

// The upload's file stays open between chunks, so the deletion has to close it as well as remove
// it.
TEST_F(AttachmentFileStorageTest, DeletingAnAttachmentClosesItsUploadFirst)
{
    addAttachment(kAttachmentOne, 6, sha1("abcdef"));
    // Three of six bytes leave the upload unfinished, which keeps the file open and in the pool.
    ASSERT_EQ(m_store->appendAttachmentChunk(kAttachmentOne, 0, "abc", 6), AppendAttachmentChunkError::Ok);
    const QString path = m_store->attachmentFilePathName(kAttachmentOne);
    ASSERT_TRUE(isHeldOpen(path));

    attachments()->deleteAttachment(kAttachmentOne);

    // The handle and the pool entry go within the deleting call itself; the file on disk waits for
    // the commit that endTurn brings about.
    EXPECT_FALSE(isHeldOpen(path));
    EXPECT_FALSE(m_store->attachmentFilePool()->contains(kAttachmentOne));
    ASSERT_TRUE(endTurn());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QDir(m_attachmentsDirectory).exists());
}

// A calculator that outlived its attachment would report a result for a record that is gone.
TEST_F(AttachmentFileStorageTest, DeletingAnAttachmentAbandonsItsVerification)
{
    // Large enough for the hash to be still running when the deletion comes. With a few bytes it
    // could finish first, and there would be nothing to abandon.
    const QByteArray content = patternBytes(16 * 1024 * 1024);
    addAttachment(kAttachmentOne, content.size(), sha1(content));
    ASSERT_EQ(upload(kAttachmentOne, content, 4 * 1024 * 1024), AppendAttachmentChunkError::Ok);
    // A QPointer turns null when its object is destroyed, so the check after the deletion shows
    // that the calculator itself is gone and not merely dropped from the store's lookup.
    const QPointer<QObject> calculator = m_store->checksumCalculator(kAttachmentOne);
    ASSERT_FALSE(calculator.isNull());
    LogCapture log;

    attachments()->deleteAttachment(kAttachmentOne);
    EXPECT_TRUE(calculator.isNull());
    ASSERT_TRUE(endTurn());
    // Gives a late result from the abandoned verification time to arrive, so that an error it
    // caused would be in the log.
    runFor(300);

    EXPECT_EQ(m_store->checksumCalculator(kAttachmentOne), nullptr);
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList());
    EXPECT_FALSE(QDir(m_attachmentsDirectory).exists());
}

// Room deletion and history clearing remove attachments through the engine, without a call to the
// store for each file, so the store has to follow them by itself.
TEST_F(AttachmentFileStorageTest, DeletedRoomsAndClearedHistoriesTakeTheirFilesAlong)
{
    // Room 3 holds message 30 with files 31 and 32. Room 2 holds message 10 with file 41 and the
    // later message 11 with file 42, so clearing part of its history can take one file and spare
    // the other.
    addRoomWithMessage(3, 30);
    addMessage(2, 11, 9000);
    addAttachment(31, 1, QByteArray(), 30, 3);
    addAttachment(32, 1, QByteArray(), 30, 3);
    addAttachment(41, 1, QByteArray(), 10, 2);
    addAttachment(42, 1, QByteArray(), 11, 2);
    for (const qint64 attachmentId : { 31, 32, 41, 42 }) {
        ASSERT_TRUE(m_store->writeAttachmentFile(attachmentId, "x"));
    }
    // The files are in place once the records are stored.
    ASSERT_TRUE(endTurn());

    // Each file goes only once the deletion of its record has committed.
    m_engine->roomEngine()->deleteRoom(3);
    EXPECT_TRUE(QFile::exists(m_store->attachmentFilePathName(31)));
    ASSERT_TRUE(endTurn());
    EXPECT_FALSE(QFile::exists(m_store->attachmentFilePathName(31)));
    EXPECT_FALSE(QFile::exists(m_store->attachmentFilePathName(32)));

    // Message 10 was created at 3000, message 11 at 9000.
    m_engine->roomEngine()->clearChatHistory(2, TimeRange(0, 5000));
    EXPECT_TRUE(QFile::exists(m_store->attachmentFilePathName(41)));
    ASSERT_TRUE(endTurn());
    EXPECT_FALSE(QFile::exists(m_store->attachmentFilePathName(41)));
    // 9000 lies outside the range 0 to 5000, so message 11 keeps its file.
    EXPECT_TRUE(QFile::exists(m_store->attachmentFilePathName(42)));
}

// The event carries the attachment ids itself, so the files are found without any attachment
// records, and none are stored here.
TEST_F(AttachmentFileStorageTest, UserDeletionRemovesEveryListedFileAndLogsEach)
{
    for (const qint64 attachmentId : { 51, 52, 53 }) {
        ASSERT_TRUE(m_store->writeAttachmentFile(attachmentId, "x"));
    }
    LogCapture log;

    // Nothing has written to the database since SetUp, so no commit is pending and the files are
    // gone as soon as the signal returns. That is why no endTurn follows.
    emit m_engine->engineEvent(UserDeletedEngineEvent(1, { 51, 52, 53 }, {}));

    EXPECT_FALSE(QDir(m_attachmentsDirectory).exists());
    EXPECT_EQ(log.texts(QtDebugMsg).filter(QStringLiteral("Attachment file deleted")),
        QStringList({ QStringLiteral("Attachment file deleted for attachmentId: 51"),
            QStringLiteral("Attachment file deleted for attachmentId: 52"),
            QStringLiteral("Attachment file deleted for attachmentId: 53") }));
}

// writeAttachmentFile replaces what is there, while importAttachmentFile refuses an id that
// already has a file and leaves the old content as it was.
TEST_F(AttachmentFileStorageTest, WritesReplaceImportsNeverOverwrite)
{
    ASSERT_TRUE(m_store->writeAttachmentFile(1, "first"));
    ASSERT_TRUE(m_store->writeAttachmentFile(1, "second"));
    EXPECT_EQ(storedBytes(1), QByteArray("second"));

    const QString emptySource = m_root + QStringLiteral("/empty.bin");
    const QString source = m_root + QStringLiteral("/source.bin");
    ASSERT_TRUE(FileUtil::writeAll(emptySource, QByteArray()));
    ASSERT_TRUE(FileUtil::writeAll(source, "imported"));

    // A null pointer and an empty source are both refused, and neither may leave a file behind,
    // because that would block the valid import of the same id that follows.
    EXPECT_FALSE(m_store->importAttachmentFile(3, QSharedPointer<QFile>()));
    EXPECT_FALSE(m_store->importAttachmentFile(3, QSharedPointer<QFile>::create(emptySource)));
    EXPECT_FALSE(QFile::exists(m_store->attachmentFilePathName(3)));
    EXPECT_TRUE(m_store->importAttachmentFile(3, QSharedPointer<QFile>::create(source)));
    EXPECT_EQ(storedBytes(3), QByteArray("imported"));
    EXPECT_FALSE(m_store->importAttachmentFile(1, QSharedPointer<QFile>::create(source)));
    EXPECT_EQ(storedBytes(1), QByteArray("second"));
    // The import outlives its source, which the uploader removes afterwards.
    ASSERT_TRUE(QFile::remove(source));
    EXPECT_EQ(storedBytes(3), QByteArray("imported"));
}

// A whole file shows under its id only once the turn that stored the attachment has committed:
// a crash before leaves nothing there, and a failed commit takes the file away.
TEST_F(AttachmentFileStorageTest, WholeFilesReachTheirPlaceOnlyWithTheCommit)
{
    const QString source = m_root + QStringLiteral("/source.bin");
    ASSERT_TRUE(FileUtil::writeAll(source, "imported"));
    // Storing the records opens the turn's transaction, so the gate is already holding when the
    // files are written.
    addAttachment(1, 5, QByteArray());
    addAttachment(3, 8, QByteArray());
    ASSERT_TRUE(CommitGate::instance().isHolding());
    ASSERT_TRUE(m_store->writeAttachmentFile(1, "fresh"));
    ASSERT_TRUE(m_store->importAttachmentFile(3, QSharedPointer<QFile>::create(source)));
    // Both calls returned true, yet nothing is under the final names: success here means accepted,
    // and the file appears with the commit.
    EXPECT_FALSE(QFileInfo::exists(m_store->attachmentFilePathName(1)));
    EXPECT_FALSE(QFileInfo::exists(m_store->attachmentFilePathName(3)));
    ASSERT_TRUE(endTurn());
    EXPECT_EQ(storedBytes(1), QByteArray("fresh"));
    EXPECT_EQ(storedBytes(3), QByteArray("imported"));

    CommitGate& gate = CommitGate::instance();
    // The gate is told of a transaction and its failure directly, which exercises the rollback
    // path without having to make the database fail.
    gate.transactionOpened();
    ASSERT_TRUE(m_store->writeAttachmentFile(4, "lost"));
    gate.transactionFailed();
    EXPECT_FALSE(QFileInfo::exists(m_store->attachmentFilePathName(4)));
    // Looks at the whole folder and not just the final name, so a temporary file left over from
    // the failed write would be caught too.
    EXPECT_EQ(entriesUnder(QFileInfo(m_store->attachmentFilePathName(4)).absolutePath()), QStringList());
}

// A deletion's files go only with the commit that deletes the record: a crash in between leaves
// an orphan for the sweep, never a record without its file; a failed commit keeps the file, and
// a verification the deletion broke off runs again.
TEST_F(AttachmentFileStorageTest, FilesOfADeletedAttachmentGoOnlyWithTheCommit)
{
    // Long enough for the verification of attachment 3 to be still running when the deletion
    // breaks it off.
    const QByteArray content = patternBytes(16 * 1024 * 1024);
    addAttachment(1, 3, QByteArray());
    addAttachment(3, content.size(), sha1(content));
    // Commits the records first, so that the file written next goes into place at once.
    ASSERT_TRUE(endTurn());
    ASSERT_TRUE(m_store->writeAttachmentFile(1, "one"));
    ASSERT_EQ(upload(3, content, 4 * 1024 * 1024), AppendAttachmentChunkError::Ok);
    ASSERT_NE(m_store->checksumCalculator(3), nullptr);

    CommitGate& gate = CommitGate::instance();
    gate.transactionOpened();
    EXPECT_TRUE(m_store->deleteAttachmentFile(1));
    EXPECT_TRUE(m_store->deleteAttachmentFile(3));
    // The verification stops right away, before the outcome of the transaction is known, while the
    // files stay. After a failure it therefore has to be started again, or attachment 3 would
    // never leave its verifying state.
    EXPECT_EQ(m_store->checksumCalculator(3), nullptr);
    EXPECT_EQ(storedBytes(1), QByteArray("one"));
    gate.transactionFailed();
    ASSERT_TRUE(endTurn());
    EXPECT_EQ(storedBytes(1), QByteArray("one"));
    EXPECT_EQ(storedBytes(3), content);
    // Reaching this state shows that the restarted verification read the whole, unharmed file and
    // matched its checksum.
    EXPECT_TRUE(waitForState(3, AttachmentState::ReadyForDownloadFromServerToClient));

    // The second round goes through the engine, so this time a real transaction holds the gate and
    // the commit removes both files.
    attachments()->deleteAttachment(1);
    attachments()->deleteAttachment(3);
    ASSERT_TRUE(CommitGate::instance().isHolding());
    EXPECT_EQ(storedBytes(1), QByteArray("one"));
    EXPECT_EQ(storedBytes(3), content);
    ASSERT_TRUE(endTurn());
    EXPECT_FALSE(QDir(m_attachmentsDirectory).exists());
}

// The start-up pass walks only the layout the store makes, never through a link: files of its
// own naming without a stored attachment go, with the folders they leave empty; a whole file
// whose attachment was stored is moved into place; anything else stays, named in one line.
TEST_F(AttachmentFileStorageTest, TheSweepRemovesOnlyTheStoresOwnFilesWithoutAStoredAttachment)
{
    // Attachments 1 and 5 have records, 3 and 7 do not. That decides the fate of each file below:
    // 1 is kept, 5 is moved into place, 3 and 7 are removed.
    addAttachment(1, 3, QByteArray());
    addAttachment(5, 4, QByteArray());
    ASSERT_TRUE(endTurn());
    ASSERT_TRUE(m_store->writeAttachmentFile(1, "one"));
    ASSERT_TRUE(m_store->writeAttachmentThumbnail(1, "png"));
    ASSERT_TRUE(m_store->writeAttachmentFile(3, "three"));
    ASSERT_TRUE(m_store->writeAttachmentThumbnail(3, "png"));
    const QString kept = m_store->attachmentFilePathName(1);
    const QString placed = m_store->attachmentFilePathName(5);
    // Written by hand under the waiting name, as a stop between write and commit would leave it.
    // Without a record for 7 it is removed, while the same kind of file for 5 is completed.
    const QString orphan = m_store->attachmentFilePathName(7) + QStringLiteral(".incoming");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(placed).absolutePath()));
    ASSERT_TRUE(FileUtil::writeAll(placed + QStringLiteral(".incoming"), "five"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(orphan).absolutePath()));
    ASSERT_TRUE(FileUtil::writeAll(orphan, "seven"));

    // An operator's folder elsewhere, reached through links standing for hash folders and files.
    const QString outside = m_root + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/sub")));
    ASSERT_TRUE(FileUtil::writeAll(outside + QStringLiteral("/sub/in.bin"), "theirs"));
    const QString folder = m_attachmentsDirectory + QStringLiteral("/3d/a8/");
    // 36 hex digits, the length of a real file name after the two folder levels, so that only its
    // being a link, or its surroundings, tells it from a file of the store.
    const QString digestName = QStringLiteral("0123456789abcdef0123456789abcdef0123");
    // One link for each level: a top folder, a second folder and a file. For the second, chopping
    // 1 and then 3 characters turns ".../3d/a8/" into ".../3d", which gives ".../3d/cd".
    const QStringList links { m_attachmentsDirectory + QStringLiteral("/ab"), folder.chopped(1).chopped(3) + "/cd",
        folder + digestName };
    for (const QString& link : links) {
        ASSERT_TRUE(QFile::link(link.endsWith(digestName) ? outside + QStringLiteral("/sub/in.bin") : outside, link));
    }
    // Near misses of the store's naming: extra suffixes on a real file, a foreign name, a hidden
    // folder, capital digits in the file or folder name, a folder name of three characters, and a
    // file at the top. A loose match on any of these would delete someone else's data.
    const QStringList foreignFiles { kept + QStringLiteral(".bak"), kept + QStringLiteral(".Ab12Cd"),
        folder + QStringLiteral("NOTE.txt"), folder + QStringLiteral(".hidden/") + digestName,
        folder + digestName.toUpper(), m_attachmentsDirectory + QStringLiteral("/3D/a8/") + digestName,
        m_attachmentsDirectory + QStringLiteral("/3d/a8x/") + digestName,
        m_attachmentsDirectory + QStringLiteral("/README") };
    for (const QString& path : foreignFiles) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(FileUtil::writeAll(path, "stray"));
    }
    const QStringList outsideBefore = entriesUnder(outside);

    LogCapture log;
    // The three are the file and thumbnail of 3 and the waiting file of 7. Moving 5 into place is
    // not counted.
    EXPECT_EQ(m_store->removeFilesWithoutAttachment(), 3);
    for (const QString& path : foreignFiles + links) {
        EXPECT_TRUE(QFileInfo(path).isSymLink() || QFileInfo(path).isFile()) << path.toStdString();
    }
    // Following one of the links would have changed this folder, which lies outside the store.
    EXPECT_EQ(entriesUnder(outside), outsideBefore);
    EXPECT_EQ(storedBytes(1), QByteArray("one"));
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("_thumb.png")));
    EXPECT_EQ(storedBytes(5), QByteArray("five"));
    // The folders must be gone as well as the files, since nothing else was in them.
    for (const qint64 gone : { 3, 7 }) {
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(m_store->attachmentFilePathName(gone)).absolutePath())) << gone;
    }
    EXPECT_EQ(log.texts(QtInfoMsg).filter(QStringLiteral("Removed a file without a stored attachment:")).size(), 3);
    const QStringList named = log.texts(QtWarningMsg).filter(QStringLiteral("not attachment files left in place"));
    ASSERT_EQ(named.size(), 1);
    // Folders that do not fit the layout are looked for by their own path. Eleven entries are left
    // in all, fewer than the twenty the line names before it starts counting, so none of these can
    // be missing through shortening.
    for (const QString& path :
        QStringList { links.at(0), links.at(1), folder + QStringLiteral(".hidden"),
            m_attachmentsDirectory + QStringLiteral("/3D"), m_attachmentsDirectory + QStringLiteral("/3d/a8x") }
            + QStringList { links.at(2), kept + QStringLiteral(".bak"), folder + QStringLiteral("NOTE.txt") }) {
        EXPECT_TRUE(named.first().contains(path)) << path.toStdString();
    }
    // A second pass finds nothing more to remove: what was kept, moved or left in place stays so.
    EXPECT_EQ(m_store->removeFilesWithoutAttachment(), 0);
}

// However many entries a folder holds that are not the store's, the line that names them stays
// short: their count, the first by name and how many more.
TEST_F(AttachmentFileStorageTest, TheSweepNamesTheFirstEntriesItLeavesAndCountsTheRest)
{
    QStringList paths;
    // Created from 24 down to 0, so a sweep that named entries in order of creation would not
    // pass. The two-digit padding makes text order the same as number order.
    for (int i = 24; i >= 0; --i) {
        paths.append(m_attachmentsDirectory + QStringLiteral("/ab/cd/note-%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(paths.last()).absolutePath()));
        ASSERT_TRUE(FileUtil::writeAll(paths.last(), "theirs"));
    }
    paths.sort();
    LogCapture log;
    EXPECT_EQ(m_store->removeFilesWithoutAttachment(), 0);
    const QStringList named = log.texts(QtWarningMsg).filter(QStringLiteral("not attachment files left in place"));
    ASSERT_EQ(named.size(), 1);
    // Of 25 entries the line names 20, note-00 to note-19, and counts the other 5.
    EXPECT_EQ(named.first(),
        QStringLiteral("Start-up sweep: 25 entries that are not attachment files left in place: ")
            + paths.first(20).join(QStringLiteral(", ")) + QStringLiteral(" and 5 more"));
}

// Verifications a stop cut short run again at the start: a whole file is verified, one whose
// client declared no checksum takes its hash, a missing file or one of another length than its
// attachment fails; an upload under way is left.
TEST_F(AttachmentFileStorageTest, VerificationsCutShortRunAgain)
{
    struct Case {
        qint64 attachmentId;
        QByteArray content;
        QByteArray declared;
        AttachmentState expected;
        // The attachment's size when not the content's.
        qint64 size = 0;
    };
    const AttachmentState failed = AttachmentState::ChecksumVerificationOnServerSideFailed;
    // Id 7 has no content and therefore no file. Id 15 declares the right checksum for its 5 bytes
    // but a size of 4096, and still has to fail: the length counts on its own, and a wrong one
    // gives the failed state and not a mismatch.
    const QList<Case> cases {
        { 1, "whole", sha1("whole"), AttachmentState::ReadyForDownloadFromServerToClient },
        { 3, "changed", sha1("other"), AttachmentState::ChecksumVerificationOnServerSideMismatch },
        { 5, "web", QByteArray(), AttachmentState::ReadyForDownloadFromServerToClient },
        { 7, QByteArray(), sha1("gone"), failed, 1 },
        { 11, "short", QByteArray(), failed, 4096 },
        { 13, "longer than its attachment", QByteArray(), failed, 4 },
        { 15, "short", sha1("short"), failed, 4096 },
    };
    for (const Case& c : cases) {
        // A size of 0 means the content's own length, so only the cases with a wrong or missing
        // file name one.
        addAttachment(c.attachmentId, c.size != 0 ? c.size : c.content.size(), c.declared);
        // The state a stop in the middle of a verification leaves in the database, from which the
        // resume picks its work.
        attachments()->setAttachmentState(c.attachmentId, AttachmentState::ChecksumVerificationOnServerSideInProgress);
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(m_store->writeAttachmentFile(c.attachmentId, c.content));
        }
    }
    // An upload still under way is not verified: its client goes on with it.
    addAttachment(9, 4, sha1("part"));
    ASSERT_EQ(m_store->appendAttachmentChunk(9, 0, "pa", 4), AppendAttachmentChunkError::Ok);
    // The files were written while the gate was holding and reach their paths only now. Resuming
    // earlier would find them missing.
    ASSERT_TRUE(endTurn());
    m_store->resumeChecksumVerifications();
    EXPECT_EQ(m_store->checksumCalculator(9), nullptr);
    EXPECT_EQ(stateOf(9), AttachmentState::UploadFromClientToServerInProgress);
    for (const Case& c : cases) {
        EXPECT_TRUE(waitForState(c.attachmentId, c.expected)) << c.attachmentId;
    }
    // Without a declared checksum there is nothing to compare with, so the computed hash is
    // stored. Attachment 11 declared none either, but its length is wrong, and it must not take
    // the hash of a truncated file.
    EXPECT_EQ(attachments()->attachmentByAttachmentId(5).fileChecksum(), sha1("web"));
    EXPECT_TRUE(attachments()->attachmentByAttachmentId(11).fileChecksum().isEmpty());
}

// An absent thumbnail and an empty one are different things: the first fails and leaves the buffer
// alone, the second reads as success with no bytes.
TEST_F(AttachmentFileStorageTest, ThumbnailsLieBesideTheFile)
{
    QByteArray out = "untouched";
    EXPECT_FALSE(m_store->readAttachmentThumbnail(1, &out));
    EXPECT_EQ(out, QByteArray("untouched"));

    // Empty content still creates a file, which is what makes the read below succeed.
    ASSERT_TRUE(m_store->writeAttachmentThumbnail(1, QByteArray()));
    EXPECT_TRUE(QFileInfo(m_store->attachmentFilePathName(1) + QStringLiteral("_thumb.png")).isFile());
    EXPECT_TRUE(m_store->readAttachmentThumbnail(1, &out));
    EXPECT_EQ(out, QByteArray());
    ASSERT_TRUE(m_store->writeAttachmentThumbnail(1, "png"));
    EXPECT_TRUE(m_store->readAttachmentThumbnail(1, &out));
    EXPECT_EQ(out, QByteArray("png"));
}

// The store is found through its parent object, so the lookup depends on the server owning it as a
// child.
TEST_F(AttachmentFileStorageTest, InstanceIsTheStoreAmongTheServersChildren)
{
    EXPECT_EQ(AttachmentFileStorage::instance(m_server.get()), m_store);
    EXPECT_EQ(m_store->objectName(), QStringLiteral("attachment_file_storage_impl::AttachmentFileStorageImpl"));

    LogCapture log;
    QObject other;
    EXPECT_EQ(AttachmentFileStorage::instance(&other), nullptr);
    // Asking an object without a store gives null and one critical message, so a wrong parent does
    // not go unnoticed.
    EXPECT_EQ(log.texts(QtCriticalMsg).size(), 1);
}

} // namespace

// Chunks of native uploads and downloads go through files held open between them: a file that
// would take a descriptor the server keeps for itself is not held, and the chunk fails as a
// write or read error; the same chunk goes through once descriptors are free.
TEST_F(AttachmentFileStorageTest, ChunksThatWouldTakeTheReserveFailAndLeaveNoFileOpen)
{
    // Written before the record is added: afterwards the gate would be holding, and the file would
    // not yet be in place for the reads.
    ASSERT_TRUE(m_store->writeAttachmentFile(3, "0123456789"));
    addAttachment(kAttachmentOne, 6, sha1("abcdef"));
    const QString uploadPath = m_store->attachmentFilePathName(kAttachmentOne);
    const QString downloadPath = m_store->attachmentFilePathName(3);
    QByteArray out = "untouched";
    {
        // The shortage lasts as long as this object, so the block bounds the failing calls and the
        // retries after it run with descriptors free again.
        const ReserveOnlyHeadroom headroom;
        EXPECT_EQ(
            m_store->appendAttachmentChunk(kAttachmentOne, 0, "abc", 6), AppendAttachmentChunkError::FileWriteError);
        EXPECT_FALSE(m_store->readAttachmentChunk(3, 2, 4, &out));
        // A failed chunk must not keep its file open, or it would itself use up the reserve.
        EXPECT_FALSE(isHeldOpen(uploadPath));
        EXPECT_FALSE(isHeldOpen(downloadPath));
    }
    EXPECT_EQ(out, QByteArray("untouched"));
    // The retry uses offset 0 again and is accepted, so the failed attempt did not move the upload
    // forward.
    EXPECT_EQ(m_store->appendAttachmentChunk(kAttachmentOne, 0, "abc", 6), AppendAttachmentChunkError::Ok);
    ASSERT_TRUE(m_store->readAttachmentChunk(3, 2, 4, &out));
    EXPECT_EQ(out, QByteArray("2345"));
}
