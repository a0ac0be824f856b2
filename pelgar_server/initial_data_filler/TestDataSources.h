#pragma once

#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;
class QTextStream;

namespace initial_data_filler_impl {

// The elements in a uniformly random order.
template <typename T> QList<T> shuffled(const QList<T>& values)
{
    QList<T> rest = values;
    QList<T> result;
    result.reserve(rest.size());
    while (!rest.isEmpty()) {
        result.append(rest.takeAt(qsizetype(QRandomGenerator::global()->bounded(quint64(rest.size())))));
    }
    return result;
}

// A user account to be, taken from a picture file named like First_Last.jpg.
struct Character {
    bool isNull = true;
    QString userName;
    QString displayName;
    QString picturePath;
};

// The characters of the pictures in some folders, handed out in a cycle.
class CharacterList {
public:
    void load(const QStringList& charactersDirs);
    // Seeded with the time: a new order each run.
    void shuffle();
    // The null character when there is none.
    Character next();

    const QList<Character>& characters() const { return m_characters; }

private:
    QList<Character> m_characters;
    int m_nextIndex = 0;
};

// The text files of some folders, handed out in a cycle.
class TextFileList {
public:
    explicit TextFileList(const QStringList& textsDirs);
    // An empty path when there is no file.
    QString next();

private:
    QStringList m_filePaths;
    int m_currentIndex = -1;
};

// Message texts: the non-empty trimmed lines of the text files, file after file, over and
// over. Holds at most one file open.
class TextSource {
public:
    explicit TextSource(const QStringList& textsDirs);
    ~TextSource();
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;

    // Empty when no text could be found.
    QString nextText();
    void switchToNextTextFile();

private:
    TextFileList m_files;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QTextStream> m_stream;
};

// Every file of some folders, handed out in a cycle.
class AttachmentFileList {
public:
    explicit AttachmentFileList(const QStringList& attachmentsDirs);
    // An empty description when there is no file.
    QFileInfo next();

private:
    QList<QFileInfo> m_files;
    int m_nextIndex = 0;
};

// The regular files under the folders, in walk order.
QList<QFileInfo> regularFilesIn(const QStringList& dirs);

} // namespace initial_data_filler_impl
