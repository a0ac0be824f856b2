// Writes made with the engine's signals blocked (a bulk import) are told on the engine's
// unannounced channel, so that whatever keeps values derived from engine events hears of them;
// and no path of the server blocks signals, or listens to engine events, around that.
#include "EngineDataFixture.h"
#include "RoomEngine.h"
#include "TextMessageEngine.h"
#include "UserEngine.h"
#include "UserToRoomRelationEngine.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalBlocker>

#include <functional>

namespace {

class UnannouncedEngineEventsTest : public EngineDataTest {
protected:
    // One write of each kind the import makes, and of a few it does not.
    void writeSomething(qint64 userId)
    {
        const User user(userId, QStringLiteral("user%1").arg(userId), "hash", UserStatus::Active, false,
            UserProperties(), 1000, 1000);
        m_engine->userEngine()->createUser(user);
        m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
            UserToRoomRelation(userId, 2, UserToRoomRelationProperties()));
        m_engine->textMessageEngine()->createTextMessage(testTextMessage(userId * 10, userId, 2));
        m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(userId, 2);
    }
};

TEST_F(UnannouncedEngineEventsTest, WritesWithTheSignalsBlockedAreToldOnTheUnannouncedChannelOnly)
{
    addRoom(2);
    EngineEventRecorder unannounced(m_engine->unannouncedEvents());

    writeSomething(3);
    const QStringList announced = m_events->takeTexts();
    ASSERT_EQ(announced.size(), 4);
    EXPECT_EQ(unannounced.count(), 0);

    {
        const QSignalBlocker blocker(m_engine.get());
        writeSomething(4);
    }
    EXPECT_EQ(m_events->count(), 0);
    // The same kinds of event as announced ones, in the same order.
    const QStringList told = unannounced.takeTexts();
    EXPECT_EQ(told.size(), announced.size());
    for (qsizetype i = 0; i < told.size() && i < announced.size(); ++i) {
        EXPECT_EQ(told.at(i).section(QLatin1Char('['), 0, 0), announced.at(i).section(QLatin1Char('['), 0, 0));
    }

    // Unblocked again, nothing goes the unannounced way.
    writeSomething(5);
    EXPECT_EQ(m_events->count(), 4);
    EXPECT_EQ(unannounced.count(), 0);
}

// The server's own sources, not the tests'.
QStringList productionSources()
{
    QStringList files;
    for (const char* dir : { "devkit", "pelgar_core", "pelgar_server" }) {
        QDirIterator it(QStringLiteral(PELGAR_SOURCE_DIR "/") + QLatin1String(dir), { "*.cpp", "*.h" }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files.append(it.next());
        }
    }
    files.sort();
    return files;
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What a write with the engine's signals blocked would leave behind unheard: a path that blocks
// the signals of something else than the engine (a sub-engine: no event at all), and a listener
// that keeps values derived from engine events but hears only the announced ones.
TEST(UnannouncedEngineEventsSourcesTest, NoPathBlocksSignalsOrListensAroundTheUnannouncedChannel)
{
    const QStringList files = productionSources();
    ASSERT_GT(files.size(), 500) << PELGAR_SOURCE_DIR;
    // The writers that block signals, and what they block: the engine only.
    const QMap<QString, QString> blockers {
        { QStringLiteral("ImportUsersRequestHandler.cpp"), QStringLiteral("const QSignalBlocker blocker(engine());") },
    };
    // Listeners that keep nothing derived from the events: they tell clients (a writer that blocks
    // the engine's signals tells them once, when it is through), act once on a change of the
    // server's properties, which no such writer makes, or are told by the writer itself (the
    // room access it changed).
    const QStringList announcedOnly { QStringLiteral("EngineEventHandler.cpp"), QStringLiteral("WebSocketServer.cpp"),
        QStringLiteral("TextMessagePushNotificationQueue.cpp"),
        QStringLiteral("CanUsersChangePasswordChangeWatcher.cpp"), QStringLiteral("RoomAccessChangeNotifier.cpp"),
        QStringLiteral("Engine.h") };
    const QRegularExpression blocking(QStringLiteral("QSignalBlocker|blockSignals\\s*\\("));
    const QRegularExpression blockerLine(
        QStringLiteral("^.*(QSignalBlocker|blockSignals\\s*\\().*$"), QRegularExpression::MultilineOption);
    const QRegularExpression listening(QStringLiteral("&Engine::engineEvent"));
    QStringList blockingFiles;
    QStringList listeningFiles;
    for (const QString& path : files) {
        const QString text = fileText(path);
        const QString name = path.section(QLatin1Char('/'), -1);
        if (text.contains(blocking)) {
            blockingFiles.append(name);
            auto lines = blockerLine.globalMatch(text);
            while (lines.hasNext()) {
                const QString line = lines.next().captured(0).trimmed();
                if (!line.startsWith(QLatin1String("#include"))) {
                    EXPECT_EQ(line, blockers.value(name)) << path.toStdString();
                }
            }
        }
        if (text.contains(listening)) {
            listeningFiles.append(name);
        }
    }
    EXPECT_EQ(blockingFiles, blockers.keys());
    for (const QString& name : listeningFiles) {
        EXPECT_TRUE(announcedOnly.contains(name))
            << name.toStdString() << " listens to announced engine events only: connectEveryChange";
    }
}

} // namespace
