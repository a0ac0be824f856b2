/*
 * Checks the order and the set of entries that RecursiveFileIterator returns for a list of root
 * paths. Each test walks a small tree made afresh in a scratch directory by calling next until it
 * gives an entry with an empty path. Roots are walked in the order given, a directory before its
 * contents.
 */
#include "RecursiveFileIterator.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT leaves only this function, and SetUp goes on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Paths relative to base, in walk order.
QStringList walk(RecursiveFileIterator& iterator, const QString& base, int limit = 1000)
{
    // The limit ends the walk if the iterator never does, so a loop shows up as a wrong result and
    // not as a hang.
    QStringList paths;
    for (int i = 0; i < limit; ++i) {
        const QFileInfo entry = iterator.next();
        if (entry.filePath().isEmpty()) {
            break;
        }
        paths.append(QDir(base).relativeFilePath(entry.absoluteFilePath()));
    }
    return paths;
}

class RecursiveFileIteratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = test_support::makeScratchDir(QStringLiteral("iterator"));
        QDir base(m_base);
        ASSERT_TRUE(base.mkpath(QStringLiteral("a/b")));
        ASSERT_TRUE(base.mkpath(QStringLiteral("a/.hidden")));
        ASSERT_TRUE(base.mkpath(QStringLiteral("empty")));
        touch(m_base + "/a/b/f1");
        touch(m_base + "/a/.hidden/inside");
        touch(m_base + "/a/.dotfile");
        touch(m_base + "/a/f2");
        touch(m_base + "/top");
    }

    QString m_base;
};

TEST_F(RecursiveFileIteratorTest, PreOrderWithoutHiddenEntries)
{
    // The missing root is passed over silently, and a root that is a file or an empty directory is
    // returned itself.
    RecursiveFileIterator iterator({ m_base + "/a", m_base + "/missing", m_base + "/top", m_base + "/empty" });
    const QStringList paths = walk(iterator, m_base);
    // Listing order within a directory is the file system's; check the structure instead.
    ASSERT_EQ(paths.size(), 6) << paths.join(' ').toStdString();
    EXPECT_EQ(paths.first(), "a");
    EXPECT_EQ(QSet<QString>(paths.begin() + 1, paths.begin() + 4), QSet<QString>({ "a/b", "a/b/f1", "a/f2" }));
    EXPECT_EQ(paths.indexOf("a/b/f1"), paths.indexOf("a/b") + 1);
    EXPECT_EQ(paths.mid(4), QStringList({ "top", "empty" }));

    // Past the end it stays empty; reset starts over.
    EXPECT_TRUE(iterator.next().filePath().isEmpty());
    EXPECT_TRUE(iterator.next().filePath().isEmpty());
    iterator.reset();
    EXPECT_EQ(walk(iterator, m_base), paths);
}

TEST_F(RecursiveFileIteratorTest, MissingRootsAndNestedRoots)
{
    QStringList missing;
    // A single next() has to get past all of these; one nested call per missing root would go
    // 100000 deep.
    for (int i = 0; i < 100000; ++i) {
        missing.append(m_base + "/none" + QString::number(i));
    }
    RecursiveFileIterator onlyMissing(missing);
    EXPECT_TRUE(onlyMissing.next().filePath().isEmpty());

    // Roots are not compared with each other, so what lies under both is returned twice.
    RecursiveFileIterator nested({ m_base + "/a/b", m_base + "/a" });
    const QStringList paths = walk(nested, m_base);
    EXPECT_EQ(paths.count("a/b/f1"), 2);
    EXPECT_EQ(paths.count("a/b"), 2);
}

TEST_F(RecursiveFileIteratorTest, LinkToEnclosingDirectoryIsNotEnteredAgain)
{
    ASSERT_TRUE(QFile::link(m_base + "/a", m_base + "/a/b/loop"));
    RecursiveFileIterator iterator({ m_base + "/a" });
    const QStringList paths = walk(iterator, m_base);
    // The five are a, a/b, a/b/f1, a/f2 and the link, which is listed but not followed.
    EXPECT_EQ(paths.size(), 5) << paths.join(' ').toStdString();
    EXPECT_TRUE(paths.contains("a/b/loop"));
}

} // namespace
