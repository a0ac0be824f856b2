#pragma once

#include <QString>
#include <QStringList>

class QByteArray;

namespace initial_data_filler_impl {

// Ends the process with the code, the console streams flushed. Static destructors are skipped:
// the server's threads already run, and tearing down the libraries beneath them would crash.
[[noreturn]] void endProcess(int exitCode);

} // namespace initial_data_filler_impl

// What a generated demonstration data set is made of: the folders its names, pictures, texts
// and files come from, and how many of each entity to create. Read from a JSON object whose
// keys are all optional; values that make no sense are left for the populators to meet.
class TestDataFillerConfig {
public:
    TestDataFillerConfig() = default;

    // Ends the process with exit code 1 when the file cannot be read or is no JSON document.
    static TestDataFillerConfig fromJsonConfigFile(const QString& configFilePath);
    // The same reading of bytes already in memory; folder entries are made relative to baseDir.
    // False, with the parser's error text, when the bytes are no JSON document.
    static bool fromJson(
        const QByteArray& json, const QString& baseDir, TestDataFillerConfig* config, QString* errorText);

    const QStringList& charactersDirs() const { return m_charactersDirs; }
    const QStringList& publicRoomNamesDirs() const { return m_publicRoomNamesDirs; }
    const QStringList& textsDirs() const { return m_textsDirs; }
    const QStringList& attachmentsDirs() const { return m_attachmentsDirs; }
    qint32 totalNumberOfUsers() const { return m_totalNumberOfUsers; }
    qint32 minUsersInPublicRoom() const { return m_minUsersInPublicRoom; }
    qint32 maxUsersInPublicRoom() const { return m_maxUsersInPublicRoom; }
    qint32 numberOfPrivateRoomsPerUser() const { return m_numberOfPrivateRoomsPerUser; }
    qint32 totalNumberOfPublicRooms() const { return m_totalNumberOfPublicRooms; }
    qint32 totalNumberOfTextMessages() const { return m_totalNumberOfTextMessages; }
    qint32 totalNumberOfAttachments() const { return m_totalNumberOfAttachments; }

    QString toString() const;

private:
    QStringList m_charactersDirs;
    QStringList m_publicRoomNamesDirs;
    QStringList m_textsDirs;
    QStringList m_attachmentsDirs;
    qint32 m_totalNumberOfUsers = 0;
    qint32 m_minUsersInPublicRoom = 0;
    qint32 m_maxUsersInPublicRoom = 0;
    qint32 m_numberOfPrivateRoomsPerUser = 0;
    qint32 m_totalNumberOfPublicRooms = 0;
    qint32 m_totalNumberOfTextMessages = 0;
    qint32 m_totalNumberOfAttachments = 0;
};
