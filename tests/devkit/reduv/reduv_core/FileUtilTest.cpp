/*
 * Checks reading and writing whole files against real files in scratch directories. Each test
 * compares the content and the log, and the failure tests also confirm that the caller's buffer or
 * the existing directory is left as it was.
 */
#include "FileUtil.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(FileUtilTest, ReadsWholeFiles)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("fileutil-read"));
    // Covers the empty file and both sides of the 16384 byte mark.
    for (int size : { 0, 1, 16384, 16385, 100000 }) {
        const QString path = dir + QStringLiteral("/f%1").arg(size);
        writeTestFile(path, patternBytes(size));
        // Filled beforehand to show that reading replaces the buffer instead of appending; for
        // size 0 it must end up empty.
        QByteArray read("stale");
        ASSERT_TRUE(FileUtil::readAll(path, &read)) << size;
        EXPECT_EQ(read, patternBytes(size)) << size;
    }
}

TEST(FileUtilTest, ReadFailuresLogOnceAndLeaveOutputUntouched)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("fileutil-readfail"));
    const QString missing = dir + QStringLiteral("/missing");
    const struct {
        QString path;
        QString log;
    } cases[] = {
        { missing, "File does not exist: \"" + missing + "\" ." },
        { dir, "Cannot open file: \"" + dir + "\" ." },
    };
    // The directory does exist, so it gets past the existence check and fails on opening, with a
    // different message.
    for (const auto& c : cases) {
        LogCapture log;
        QByteArray output("untouched");
        EXPECT_FALSE(FileUtil::readAll(c.path, &output));
        EXPECT_EQ(output, QByteArray("untouched"));
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList({ c.log }));
    }
}

TEST(FileUtilTest, WriteReplacesContentCompletely)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("fileutil-write"));
    const QString path = dir + QStringLiteral("/f");
    // The content shrinks from 40000 bytes to 5 and then to none, so a leftover tail of the
    // previous write would show.
    for (const QByteArray& content : { patternBytes(40000), QByteArray("short"), QByteArray() }) {
        LogCapture log;
        ASSERT_TRUE(FileUtil::writeAll(path, content));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), content);
        EXPECT_EQ(log.count(), 0);
    }
    // Hidden files are listed too, as a temporary file may have a name starting with a dot.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({ "f" })) << "no temporary left behind";
}

TEST(FileUtilTest, FailedWriteKeepsWhatWasThere)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("fileutil-writefail"));
    const QString intoMissingDir = dir + QStringLiteral("/missing/f");
    const QString ontoDir = dir + QStringLiteral("/sub");
    // The inner directory makes the target non-empty, and its survival shows that the failed write
    // removed nothing.
    QDir().mkpath(ontoDir + QStringLiteral("/inner"));
    for (const QString& path : { intoMissingDir, ontoDir }) {
        LogCapture log;
        EXPECT_FALSE(FileUtil::writeAll(path, "data"));
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList({ "Cannot write file: \"" + path + "\" ." }));
    }
    // The missing parent directory is not created on the way.
    EXPECT_FALSE(QFile::exists(intoMissingDir));
    EXPECT_TRUE(QDir(ontoDir + QStringLiteral("/inner")).exists());
}

} // namespace
