/*
 * Supplies the raw material of the demonstration data: characters from JPEG pictures, lines of
 * text and attachment files, found by walking the configured folders. Each list is filled through
 * regularFilesIn once, when constructed or loaded, and then handed out by an index that wraps
 * round, so a few files can serve many requests. TextSource sits on top of TextFileList: it reads
 * the current file line by line and asks for the next path at its end. With no files the sources
 * answer with null or empty values.
 */
#include "TestDataSources.h"

#include "RecursiveFileIterator.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QTextStream>

#include <random>

namespace initial_data_filler_impl {

namespace {

// One attempt is a line read or a change of file. The limit keeps nextText from circling for good
// through files that hold only blank lines.
constexpr int kMaxTextReadAttempts = 10;

} // namespace

QList<QFileInfo> regularFilesIn(const QStringList& dirs)
{
    QList<QFileInfo> files;
    RecursiveFileIterator iterator(dirs);
    // An entry with an empty path marks the end of the walk.
    for (QFileInfo entry = iterator.next(); !entry.filePath().isEmpty(); entry = iterator.next()) {
        if (entry.isFile()) {
            files.append(entry);
        }
    }
    return files;
}

void CharacterList::load(const QStringList& charactersDirs)
{
    m_characters.clear();
    for (const QFileInfo& file : regularFilesIn(charactersDirs)) {
        if (file.suffix().compare(QStringLiteral("jpg"), Qt::CaseInsensitive) != 0) {
            continue;
        }
        // Ann_Mary_Lee.jpg gives the user name "ann" and the display name "Ann Mary Lee". Empty
        // parts are kept, so first() has an element even for an empty base name.
        const QStringList parts = file.baseName().split(QLatin1Char('_'), Qt::KeepEmptyParts);
        Character character;
        character.isNull = false;
        character.userName = parts.first().toLower();
        character.displayName = parts.join(QLatin1Char(' '));
        character.picturePath = file.absoluteFilePath();
        m_characters.append(character);
    }
}

void CharacterList::shuffle()
{
    std::mt19937 generator(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    // Drawing j from 0 to i inclusive gives the orders equal chances: for three elements 1/2 times
    // 1/3, so 1/6 each.
    for (qsizetype i = 1; i < m_characters.size(); ++i) {
        const qsizetype j = qsizetype(std::uniform_int_distribution<qint64>(0, i)(generator));
        if (j != i) {
            m_characters.swapItemsAt(i, j);
        }
    }
}

Character CharacterList::next()
{
    if (m_characters.isEmpty()) {
        return Character();
    }
    if (m_nextIndex < 0 || m_nextIndex >= m_characters.size()) {
        m_nextIndex = 0;
    }
    return m_characters.at(m_nextIndex++);
}

TextFileList::TextFileList(const QStringList& textsDirs)
{
    for (const QFileInfo& file : regularFilesIn(textsDirs)) {
        const QString path = file.absoluteFilePath();
        if (path.toLower().endsWith(QStringLiteral(".txt"))) {
            m_filePaths.append(path);
        }
    }
}

QString TextFileList::next()
{
    if (m_filePaths.isEmpty()) {
        return QString();
    }
    // The index moves before the read, so the initial -1 leads to file 0; three files come as 0,
    // 1, 2, 0.
    ++m_currentIndex;
    if (m_currentIndex < 0 || m_currentIndex >= m_filePaths.size()) {
        m_currentIndex = 0;
    }
    return m_filePaths.at(m_currentIndex);
}

TextSource::TextSource(const QStringList& textsDirs)
    : m_files(textsDirs)
{
    switchToNextTextFile();
}

// Defined here because the header only declares QFile and QTextStream, and unique_ptr needs the
// complete types to delete them.
TextSource::~TextSource() = default;

void TextSource::switchToNextTextFile()
{
    // The stream goes before the file, as it holds a plain pointer to it.
    m_stream.reset();
    m_file.reset();
    const QString path = m_files.next();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        qCritical() << "Cannot open file for reading:" << path;
        return;
    }
    m_file = std::move(file);
    m_stream = std::make_unique<QTextStream>(m_file.get());
    m_stream->setEncoding(QStringConverter::Utf8);
}

QString TextSource::nextText()
{
    if (!m_stream) {
        return QString();
    }
    for (int attempt = 0; attempt < kMaxTextReadAttempts; ++attempt) {
        if (m_stream->atEnd()) {
            switchToNextTextFile();
            if (!m_stream) {
                return QString();
            }
            continue;
        }
        const QString line = m_stream->readLine().trimmed();
        if (!line.isEmpty()) {
            return line;
        }
    }
    return QString();
}

AttachmentFileList::AttachmentFileList(const QStringList& attachmentsDirs)
    : m_files(regularFilesIn(attachmentsDirs))
{
}

QFileInfo AttachmentFileList::next()
{
    if (m_files.isEmpty()) {
        return QFileInfo();
    }
    if (m_nextIndex < 0 || m_nextIndex >= m_files.size()) {
        m_nextIndex = 0;
    }
    return m_files.at(m_nextIndex++);
}

} // namespace initial_data_filler_impl
