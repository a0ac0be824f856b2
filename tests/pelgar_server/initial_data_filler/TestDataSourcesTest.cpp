/*
 * Checks the helpers that supply source data to the populators: characters from picture file
 * names, message texts, attachment files, room names and the shuffle. Each test writes small files
 * into a scratch folder and lets a helper read them. Characters, texts and attachment files are
 * handed out in a cycle, so the tests ask for more items than exist to see them start again.
 * Missing folders and files must give empty results, not a failure.
 */
#include "FillerTestFixture.h"

#include "RoomPopulators.h"
#include "TestDataSources.h"

#include <algorithm>

namespace {

using namespace initial_data_filler_impl;

// Source files only: no server is needed.
class TestDataSourcesTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = test_support::makeScratchDir(QStringLiteral("sources")); }

    // Creates the folders on the way to the file. The file is closed when the local QFile goes out
    // of scope, so the content is on disk before a helper reads it.
    QString write(const QString& relativePath, const QByteArray& content = QByteArray("x"))
    {
        const QString path = m_dir + QLatin1Char('/') + relativePath;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    QString m_dir;
};

TEST_F(TestDataSourcesTest, CharactersComeFromJpgFileNames)
{
    // The name ends at the first dot, so "x.y.JPG" gives "x". The user name is the part before the
    // first underscore in lower case, and the display name has a space for each underscore, two in
    // a row included.
    const struct {
        const char* fileName;
        const char* userName;
        const char* displayName;
    } cases[] = {
        { "Anna_Maria_Smith.jpg", "anna", "Anna Maria Smith" },
        { "a__b.jpg", "a", "a  b" },
        { "x.y.JPG", "x", "x" },
        { "Bob.Jpg", "bob", "Bob" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        // A folder for each case keeps the pictures of earlier cases out of the list.
        const QString folder = QStringLiteral("characters/") + QString::fromLatin1(c.fileName);
        const QString path = write(folder + QLatin1Char('/') + QString::fromLatin1(c.fileName));
        write(folder + QStringLiteral("/Other_Name.jpeg"));
        write(folder + QStringLiteral("/Third_Name.png"));
        CharacterList list;
        list.load({ m_dir + QLatin1Char('/') + folder, m_dir + QStringLiteral("/missing") });
        ASSERT_EQ(list.characters().size(), 1);
        const Character character = list.next();
        EXPECT_FALSE(character.isNull);
        EXPECT_EQ(character.userName, QString::fromLatin1(c.userName));
        EXPECT_EQ(character.displayName, QString::fromLatin1(c.displayName));
        EXPECT_EQ(character.picturePath, QFileInfo(path).absoluteFilePath());
    }
}

TEST_F(TestDataSourcesTest, CharactersRepeatInTheirShuffledOrderAndAnEmptyListGivesNull)
{
    for (const char* name : { "One.jpg", "Two.jpg", "Three.jpg" }) {
        write(QStringLiteral("c/") + QString::fromLatin1(name));
    }
    CharacterList list;
    list.load({ m_dir + QStringLiteral("/c") });
    list.shuffle();
    QStringList names;
    // Eight calls on three characters make two full rounds and two more. The order is shuffled
    // once and then repeated, so positions 3 to 5 equal 0 to 2, and 6 and 7 equal 0 and 1.
    for (int i = 0; i < 8; ++i) {
        names.append(list.next().userName);
    }
    EXPECT_EQ(names.mid(3, 3), names.mid(0, 3));
    EXPECT_EQ(names.mid(6, 2), names.mid(0, 2));
    QStringList firstRound = names.mid(0, 3);
    firstRound.sort();
    EXPECT_EQ(firstRound, QStringList({ "one", "three", "two" }));

    CharacterList empty;
    empty.load({ m_dir + QStringLiteral("/none") });
    EXPECT_TRUE(empty.next().isNull);
    EXPECT_TRUE(empty.next().userName.isEmpty());
}

TEST_F(TestDataSourcesTest, TextsAreTrimmedNonEmptyLinesFileAfterFile)
{
    write(QStringLiteral("t/a.txt"), "Hello\n\n   World  \r\n");
    write(QStringLiteral("t/b.TXT"), "Again\n");
    write(QStringLiteral("t/c.md"), "never read\n");
    TextSource source({ m_dir + QStringLiteral("/t") });
    QStringList texts;
    // Three texts exist, so the fourth call has to go back to the first file. The blank line, the
    // spaces around "World" and the .md file must leave no trace, while the suffix .TXT counts
    // like .txt.
    for (int i = 0; i < 5; ++i) {
        texts.append(source.nextText());
    }
    // The walk order of the two files is the iterator's.
    const QStringList aFirst { "Hello", "World", "Again", "Hello", "World" };
    const QStringList bFirst { "Again", "Hello", "World", "Again", "Hello" };
    EXPECT_TRUE(texts == aFirst || texts == bFirst) << texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(TestDataSourcesTest, TextsGiveUpOnBlankFilesAndMissingFiles)
{
    write(QStringLiteral("blank/a.txt"), "\n  \n\t\n\n\n\n\n\n\n\n\n\n\n\n");
    // No line here has text, so the search for the next one must give up instead of going round
    // the file for ever.
    TextSource blank({ m_dir + QStringLiteral("/blank") });
    EXPECT_EQ(blank.nextText(), QString());

    LogCapture log;
    TextSource none({ m_dir + QStringLiteral("/nothing") });
    EXPECT_EQ(none.nextText(), QString());
    EXPECT_EQ(none.nextText(), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot open file for reading: \"\"")));
}

TEST_F(TestDataSourcesTest, AttachmentFilesAreEveryFileInACycle)
{
    write(QStringLiteral("a/one.bin"));
    write(QStringLiteral("a/sub/two.pdf"));
    AttachmentFileList files({ m_dir + QStringLiteral("/a") });
    // The order of the two files isn't fixed, so the test checks that they differ and that the
    // third call returns to the first.
    const QString first = files.next().fileName();
    const QString second = files.next().fileName();
    EXPECT_NE(first, second);
    EXPECT_EQ(files.next().fileName(), first);
    EXPECT_TRUE(AttachmentFileList({ m_dir + QStringLiteral("/none") }).next().filePath().isEmpty());
}

TEST_F(TestDataSourcesTest, ShuffledKeepsEveryElement)
{
    QList<qint64> ids;
    for (qint64 id = 1; id <= 50; ++id) {
        ids.append(id);
    }
    QList<qint64> result = shuffled(ids);
    // Sorting brings back the original list only if no id was lost or doubled. The source list
    // must also have kept its order.
    std::sort(result.begin(), result.end());
    EXPECT_EQ(result, ids);
    EXPECT_TRUE(shuffled(QStringList()).isEmpty());
}

TEST_F(TestDataSourcesTest, RoomNamesAreTheNonEmptyUntrimmedLines)
{
    const QString path = write(QStringLiteral("names.txt"), "Sales\r\n\r\nSupport\r  \nLast");
    // A carriage return ends a line even without a line feed, so "Support" and the two spaces
    // after it are separate entries. Empty lines are dropped, but a line of spaces counts as a
    // name, and the last line needs no line end.
    EXPECT_EQ(PublicRoomPopulator::readPublicRoomNames(path), QStringList({ "Sales", "Support", "  ", "Last" }));
    EXPECT_TRUE(PublicRoomPopulator::readPublicRoomNames(m_dir + QStringLiteral("/missing.txt")).isEmpty());
}

} // namespace
