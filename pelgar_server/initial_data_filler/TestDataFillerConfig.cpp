/*
 * Reads the settings of the demonstration data set from a JSON file. fromJsonConfigFile loads the
 * bytes and ends the process on failure, while fromJson does the parsing and reports errors to its
 * caller, so it can be used without that risk. Two helpers read folders and numbers leniently: a
 * missing or mistyped value becomes an empty list or 0, and only broken JSON counts as an error.
 */
#include "TestDataFillerConfig.h"

#include "FileUtil.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Every entry is taken relative to the configuration's folder, absolute-looking ones too.
QStringList configDirsFromJson(const QJsonObject& object, const QString& key, const QString& baseDir)
{
    QStringList dirs;
    const QJsonValue value = object.value(key);
    // A missing key lands here too, as does a single folder given as a plain string.
    if (!value.isArray()) {
        return dirs;
    }
    const QJsonArray entries = value.toArray();
    for (const QJsonValue& entry : entries) {
        // With the base "/data/demo", "texts" becomes "/data/demo/texts". An entry that is no
        // string converts to an empty one and yields the base folder itself.
        dirs.append(baseDir + QLatin1Char('/') + entry.toString());
    }
    return dirs;
}

// 0 for anything but an integral number inside 32 bits.
qint32 configIntFromJson(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // True for JSON numbers; a number written in quotes is a string and reads as 0.
    if (!value.isDouble()) {
        return 0;
    }
    const double number = value.toDouble();
    // The range is checked before the cast, since converting a double that does not fit into the
    // integer type is undefined behaviour. 100.0 passes as 100, while 2.5 and 3000000000 read as
    // 0.
    if (!std::isfinite(number) || std::trunc(number) != number || number < double(std::numeric_limits<qint32>::min())
        || number > double(std::numeric_limits<qint32>::max())) {
        return 0;
    }
    return qint32(number);
}

} // namespace

namespace initial_data_filler_impl {

// Ends the process on the spot: _Exit runs neither destructors nor atexit handlers. It need not
// flush the C streams either, so they are flushed first to keep the error message just logged from
// being lost.
void endProcess(int exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

} // namespace initial_data_filler_impl

// endProcess does not return, so the lines after each check run only when it passed, and a caller
// that gets a configuration back can rely on the file having been read and parsed.
TestDataFillerConfig TestDataFillerConfig::fromJsonConfigFile(const QString& configFilePath)
{
    QByteArray json;
    if (!FileUtil::readAll(configFilePath, &json)) {
        qCritical() << "Cannot read config file:" << configFilePath;
        initial_data_filler_impl::endProcess(1);
    }
    TestDataFillerConfig config;
    QString errorText;
    // The folder of the configuration file is the base for all folder entries, whatever the
    // working directory of the process.
    if (!fromJson(json, QFileInfo(configFilePath).absolutePath(), &config, &errorText)) {
        qCritical().noquote() << QStringLiteral("Json parse error: ") + errorText;
        initial_data_filler_impl::endProcess(1);
    }
    qDebug().noquote() << config.toString();
    return config;
}

// Returns false with errorText set when the JSON does not parse. The values are gathered in a
// local object and copied out at the end, so config is left untouched on failure; errorText is not
// written on success.
bool TestDataFillerConfig::fromJson(
    const QByteArray& json, const QString& baseDir, TestDataFillerConfig* config, QString* errorText)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *errorText = parseError.errorString();
        return false;
    }
    // Any other top level reads as an empty object.
    const QJsonObject object = document.object();
    // Unknown keys are ignored and missing ones read as 0 or an empty list. A total of 0 text
    // messages, for instance, makes TextMessagePopulator finish in its first batch without
    // creating any.
    TestDataFillerConfig read;
    read.m_charactersDirs = configDirsFromJson(object, QStringLiteral("characters_dirs"), baseDir);
    read.m_publicRoomNamesDirs = configDirsFromJson(object, QStringLiteral("public_room_names_dirs"), baseDir);
    read.m_textsDirs = configDirsFromJson(object, QStringLiteral("texts_dirs"), baseDir);
    read.m_attachmentsDirs = configDirsFromJson(object, QStringLiteral("attachments_dirs"), baseDir);
    read.m_totalNumberOfUsers = configIntFromJson(object, QStringLiteral("total_number_of_users"));
    read.m_minUsersInPublicRoom = configIntFromJson(object, QStringLiteral("min_users_in_public_room"));
    read.m_maxUsersInPublicRoom = configIntFromJson(object, QStringLiteral("max_users_in_public_room"));
    read.m_numberOfPrivateRoomsPerUser = configIntFromJson(object, QStringLiteral("number_of_private_rooms_per_user"));
    read.m_totalNumberOfPublicRooms = configIntFromJson(object, QStringLiteral("total_number_of_public_rooms"));
    read.m_totalNumberOfTextMessages = configIntFromJson(object, QStringLiteral("total_number_of_text_messages"));
    read.m_totalNumberOfAttachments = configIntFromJson(object, QStringLiteral("total_number_of_attachments"));
    *config = read;
    return true;
}

// Used for the log line written after loading, which shows the values as read: an entry rejected
// by the helpers appears as 0 or as an empty list.
QString TestDataFillerConfig::toString() const
{
    const QString separator = QStringLiteral(", ");
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(TestDataFillerConfig))
        .add(QStringLiteral("m_charactersDirs"), m_charactersDirs.join(separator))
        .add(QStringLiteral("m_publicRoomNamesDirs"), m_publicRoomNamesDirs.join(separator))
        .add(QStringLiteral("m_textsDirs"), m_textsDirs.join(separator))
        .add(QStringLiteral("m_attachmentsDirs"), m_attachmentsDirs.join(separator))
        .add(QStringLiteral("m_totalNumberOfUsers"), QString::number(m_totalNumberOfUsers))
        .add(QStringLiteral("m_minUsersInPublicRoom"), QString::number(m_minUsersInPublicRoom))
        .add(QStringLiteral("m_maxUsersInPublicRoom"), QString::number(m_maxUsersInPublicRoom))
        .add(QStringLiteral("m_numberOfPrivateRoomsPerUser"), QString::number(m_numberOfPrivateRoomsPerUser))
        .add(QStringLiteral("m_totalNumberOfPublicRooms"), QString::number(m_totalNumberOfPublicRooms))
        .add(QStringLiteral("m_totalNumberOfTextMessages"), QString::number(m_totalNumberOfTextMessages))
        .add(QStringLiteral("m_totalNumberOfAttachments"), QString::number(m_totalNumberOfAttachments))
        .toString();
}
