/*
 * Runs the steps that fill a server with text messages and attachments and reads the result back
 * through the engines. The single-step tests put in the users, rooms and source files they need,
 * run one populator from a JSON configuration to its end and check what was stored. The last two
 * tests run the whole chain through InitialTestDataFiller, from the users to the attachments, and
 * wait for its closing log line. Much of the data is random, so many checks use ranges, membership
 * and loose lower limits instead of fixed values.
 */
#include "FillerTestFixture.h"

#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorage.h"
#include "AttachmentSet.h"
#include "InitialTestDataFiller.h"
#include "MessagePopulators.h"
#include "RoomSet.h"
#include "UserSet.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace {

using namespace initial_data_filler_impl;

constexpr qint64 kDayMsec = 86400000;

class MessagePopulatorsTest : public filler_test::FillerTest {
protected:
    // Returns the new ids in order of creation, so a test can hand out users to rooms by position.
    // The id is asked for anew in each round, after the previous user was stored.
    QList<qint64> addUsers(int count)
    {
        QList<qint64> ids;
        for (int i = 0; i < count; ++i) {
            const qint64 userId = engine()->userEngine()->nextUserId();
            engine()->userEngine()->createUser(User(userId, QStringLiteral("u%1").arg(userId), QStringLiteral("h"),
                UserStatus::Active, false, UserProperties(), 1, 1));
            ids.append(userId);
        }
        return ids;
    }

    // The relations go in together with the room, because the engine refuses a room without
    // members.
    qint64 addRoom(const QList<qint64>& memberIds)
    {
        const qint64 roomId = engine()->roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        for (const qint64 userId : memberIds) {
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
        engine()->roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("r%1").arg(roomId), RoomProperties(), 1, 1), relations);
        return roomId;
    }

    QList<TextMessage> allMessages() const
    {
        QList<TextMessage> messages;
        for (const Room& room : m_engine->roomEngine()->allRooms()) {
            messages += messagesIn(room.roomId());
        }
        return messages;
    }
};

TEST_F(MessagePopulatorsTest, MessagesSpreadOverAYearWithTextsAndReadMarksOfMembers)
{
    const QList<qint64> members = addUsers(3);
    const qint64 roomId = addRoom(members);
    writeFile(QStringLiteral("texts/a.txt"), "first\nsecond\nthird\n");
    // The populator reads the clock somewhere between before and after, so lower limits are built
    // on the first and upper limits on the second.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    runPopulator(new TextMessagePopulator(context(R"({"texts_dirs": ["texts"], "total_number_of_text_messages": 3})")));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QList<TextMessage> messages = messagesIn(roomId);
    ASSERT_EQ(messages.size(), 3);
    // Three messages split 365 days into steps of about 121.67 days. The oldest is two steps back,
    // 243.33 days, the next one step, 121.67 days, and the last is from now; in whole days that is
    // 243, 121 and 0. The limits below give each message the full day after its number, which
    // takes in the fraction.
    const qint64 ageInDays[] = { 243, 121, 0 };
    const char* texts[] = { "first", "second", "third" };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TextMessage& message = messages.at(i);
        EXPECT_EQ(message.text(), texts[i]);
        EXPECT_EQ(message.textMarkupType(), TextMarkupType::TextPlain);
        EXPECT_TRUE(members.contains(message.userId()));
        EXPECT_GE(message.createdUtcMillis(), before - (ageInDays[i] + 1) * kDayMsec);
        EXPECT_LE(message.createdUtcMillis(), after - ageInDays[i] * kDayMsec);
        // The times form a chain: creation, then the last edit less than 7 days later, then the
        // last modification less than 7 days after the edit. For the newest message these limits
        // also admit times that are still to come.
        const qint64 lastEdited = message.properties().lastEditedUtcMillis();
        EXPECT_GE(lastEdited, message.createdUtcMillis());
        EXPECT_LT(lastEdited, message.createdUtcMillis() + 7 * kDayMsec);
        EXPECT_GE(message.lastModifiedUtcMillis(), lastEdited);
        EXPECT_LT(message.lastModifiedUtcMillis(), lastEdited + 7 * kDayMsec);
        const TextMessageReadTimestamps& reads = message.properties().textMessageReadTimestamps();
        for (auto read = reads.begin(); read != reads.end(); ++read) {
            EXPECT_TRUE(members.contains(read.key()));
            EXPECT_GE(read.value(), message.createdUtcMillis());
            // For an old message the limit is the end of the run. For one created just now, an
            // hour after its creation lies later than that, and so the larger of the two values
            // counts.
            EXPECT_LE(read.value(), std::max(message.createdUtcMillis() + 3600000, after));
        }
    }
}

TEST_F(MessagePopulatorsTest, RepliesContinueRecentTopLevelMessagesOfTheirRoomAndIssuesAssignMembers)
{
    const QList<qint64> users = addUsers(8);
    // The first user is alone in one room and the other seven share the second, so authors,
    // parents or assignees taken from the wrong room show up as non-members.
    const qint64 loneRoomId = addRoom({ users.at(0) });
    const qint64 crowdRoomId = addRoom(users.mid(1));
    // No text folders are configured, and the messages must be created all the same.
    runPopulator(new TextMessagePopulator(context(R"({"total_number_of_text_messages": 600})")));

    const QList<TextMessage> messages = allMessages();
    EXPECT_EQ(messages.size(), 600);
    QHash<qint64, TextMessage> byId;
    int replies = 0;
    int issues = 0;
    // The index is complete before the checks begin, so finding a parent doesn't depend on the
    // order in which the messages are listed.
    for (const TextMessage& message : messages) {
        byId.insert(message.textMessageId(), message);
    }
    for (const TextMessage& message : messages) {
        const QList<qint64> members = engine()->userToRoomRelationEngine()->userIdsByRoomId(message.roomId());
        EXPECT_TRUE(members.contains(message.userId()));
        if (message.roomId() == loneRoomId) {
            EXPECT_EQ(message.userId(), users.at(0));
        }
        if (message.parentTextMessageId() != 0) {
            ++replies;
            const TextMessage parent = byId.value(message.parentTextMessageId());
            ASSERT_FALSE(parent.isNull());
            EXPECT_EQ(parent.roomId(), message.roomId());
            // Replies go one level deep: a reply is never itself the parent of another message.
            EXPECT_EQ(parent.parentTextMessageId(), 0);
            EXPECT_LT(parent.textMessageId(), message.textMessageId());
        }
        if (message.textMessageType() == TextMessageType::Issue) {
            ++issues;
            EXPECT_EQ(message.parentTextMessageId(), 0);
            const QList<qint64> assignees = message.properties().issueAssignees();
            // An issue may have no assignee at all. There are at most five, in ascending order of
            // their ids.
            EXPECT_LE(assignees.size(), 5);
            EXPECT_TRUE(std::is_sorted(assignees.begin(), assignees.end()));
            for (const qint64 assignee : assignees) {
                EXPECT_TRUE(members.contains(assignee));
            }
        }
    }
    // Half of the messages ask for a parent, a fifth of the top-level ones become issues.
    EXPECT_GT(replies, 100);
    // Of 600 messages about 300 ask for a parent, and a fifth of the 300 or more others makes
    // about 60 issues. The limits of 100 and 20 lie far below that, so an unlucky random run
    // doesn't fail.
    EXPECT_GT(issues, 20);
    EXPECT_FALSE(messagesIn(crowdRoomId).isEmpty());
}

TEST_F(MessagePopulatorsTest, WithoutRoomsMessagesAreSkippedAndCounted)
{
    LogCapture log;
    // Nothing can be stored without a room, yet the run must still come to its end instead of
    // trying for ever to reach five messages.
    auto* populator = new TextMessagePopulator(context(R"({"total_number_of_text_messages": 5})"));
    runPopulator(populator);
    EXPECT_TRUE(allMessages().isEmpty());
    EXPECT_TRUE(log.contains("No room to post text messages in"));
}

TEST_F(MessagePopulatorsTest, AttachmentsStoreTheirFilesCyclically)
{
    const QList<qint64> users = addUsers(2);
    const qint64 roomId = addRoom(users);
    // This second room stays without a message. The five attachments must pass it by and land on
    // the one message of the first room.
    addRoom(users);
    engine()->textMessageEngine()->createTextMessageFromFields(
        users.at(0), roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain, "m", TextMessageProperties());
    writeFile(QStringLiteral("files/one.txt"), "first file");
    writeFile(QStringLiteral("files/two.bin"), QByteArray(70000, 'z'));
    runPopulator(
        new AttachmentPopulator(context(R"({"attachments_dirs": ["files"], "total_number_of_attachments": 5})")));

    const qint64 messageId = messagesIn(roomId).first().textMessageId();
    const AttachmentSet attachments = engine()->attachmentEngine()->attachmentsByTextMessageId(messageId);
    ASSERT_EQ(attachments.size(), 5);
    QStringList names;
    for (const Attachment& attachment : attachments) {
        names.append(attachment.fileName());
        EXPECT_EQ(attachment.attachmentState(), AttachmentState::ReadyForDownloadFromServerToClient);
        EXPECT_EQ(attachment.roomId(), roomId);
        QFile stored(
            AttachmentFileStorage::instance(m_server.get())->attachmentFilePathName(attachment.attachmentId()));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray content = stored.readAll();
        // Size and SHA-1 checksum are taken from the stored file and compared with the database
        // record, so the two can't drift apart unnoticed.
        EXPECT_EQ(content.size(), attachment.fileSize());
        EXPECT_EQ(QCryptographicHash::hash(content, QCryptographicHash::Sha1), attachment.fileChecksum());
    }
    // Two files in turn for five attachments give A, B, A, B, A: the first name three times, the
    // second twice. Using at(0) and at(1) relies on the set listing the attachments in this order.
    EXPECT_EQ(names.count(names.at(0)), 3);
    EXPECT_EQ(names.count(names.at(1)), 2);
}

TEST_F(MessagePopulatorsTest, AttachmentsWithoutMessagesOrFilesCreateNothing)
{
    const QList<qint64> users = addUsers(2);
    const qint64 roomId = addRoom(users);
    writeFile(QStringLiteral("files/one.txt"), "content");
    {
        // Each stage has a capture in a scope of its own, so the exact counts don't include
        // messages of the stage before.
        LogCapture log;
        runPopulator(
            new AttachmentPopulator(context(R"({"attachments_dirs": ["files"], "total_number_of_attachments": 2})")));
        EXPECT_EQ(log.texts(QtCriticalMsg).count("No rooms containing text messages"), 2);
    }
    // With a message in place the search for a target succeeds, and the next stages get as far as
    // choosing a file.
    engine()->textMessageEngine()->createTextMessageFromFields(
        users.at(0), roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain, "m", TextMessageProperties());
    {
        LogCapture log;
        runPopulator(new AttachmentPopulator(context(R"({"total_number_of_attachments": 2})")));
        EXPECT_EQ(log.texts(QtCriticalMsg).count("Cannot read file: \"\""), 2);
    }
    {
        LogCapture log;
        // No total is given, so it is 0 and the missing folder leads to no attempt to read a file.
        runPopulator(new AttachmentPopulator(context(R"({"attachments_dirs": ["none"]})")));
        EXPECT_FALSE(log.contains("Cannot read file:"));
    }
    EXPECT_EQ(engine()->attachmentEngine()->attachmentCount(), 0);
}

TEST_F(MessagePopulatorsTest, TheChainRunsEveryStepInOrder)
{
    LogCapture log;
    writeFile(QStringLiteral("set/names/rooms.txt"), "Lobby\n");
    writeFile(QStringLiteral("set/texts/t.txt"), "hello\n");
    writeFile(QStringLiteral("set/files/f.txt"), "file");
    InitialTestDataFiller filler(context(R"({"public_room_names_dirs": ["set/names"], "texts_dirs": ["set/texts"],
        "attachments_dirs": ["set/files"], "total_number_of_users": 4, "number_of_private_rooms_per_user": 2,
        "total_number_of_public_rooms": 2, "min_users_in_public_room": 2, "max_users_in_public_room": 5,
        "total_number_of_text_messages": 20, "total_number_of_attachments": 3})"));
    filler.start();
    ASSERT_TRUE(runUntil([&] { return log.contains("*** DONE ***"); }, 60000));
    // Carries out the pending deleteLater calls now, while the server and the log capture still
    // exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The administrator comes on top of the four users asked for. Five users with two private
    // rooms each make 5 * 2 / 2 = 5 rooms, as a room serves two users, and the two public rooms
    // share the single name in the file.
    EXPECT_EQ(engine()->userEngine()->allUsers().size(), 5);
    EXPECT_EQ(engine()->roomEngine()->allRooms().size(), 5 + 2);
    EXPECT_EQ(allMessages().size(), 20);
    EXPECT_EQ(engine()->attachmentEngine()->attachmentCount(), 3);

    // The next step's start message comes between a step's "Done." and its last progress line.
    QStringList lines = log.texts(QtDebugMsg);
    // Keeps the start, end and progress lines and drops other debug output. The text message step
    // has no progress line in the expected list, unlike the other four.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                    [](const QString& line) {
                        return !line.startsWith("###") && line != "Done." && line != "*** DONE ***"
                            && !line.contains(" created;");
                    }),
        lines.end());
    const QStringList expected { "### Creating users...", "Done.", "### Creating private rooms...",
        "4 (100.00%) users created;", "Done.", "### Creating public rooms...", "5 (100.00%) private rooms created;",
        "Done.", "### Creating text messages...", "Done.", "### Creating attachments...", "Done.", "*** DONE ***",
        "3 (100.00%) attachments created;" };
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(QLatin1Char('|')).toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the beginning is compared, because a progress line can end in a rate that depends
        // on the speed of the machine.
        EXPECT_TRUE(lines.at(i).startsWith(expected.at(i))) << lines.at(i).toStdString();
    }
}

TEST_F(MessagePopulatorsTest, AnEmptyConfigurationLeavesOnlyTheAdministrator)
{
    LogCapture log;
    InitialTestDataFiller filler(context("{}"));
    filler.start();
    ASSERT_TRUE(runUntil([&] { return log.contains("*** DONE ***"); }, 60000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const UserSet users = engine()->userEngine()->allUsers();
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users.list().first().userName(), "admin");
    EXPECT_TRUE(users.list().first().isAdmin());
    EXPECT_TRUE(engine()->roomEngine()->allRooms().isEmpty());
    // The five steps each run and report their end even with nothing to create. The count compares
    // whole lines, so the closing DONE line isn't included.
    EXPECT_EQ(log.texts(QtDebugMsg).count("Done."), 5);
}

} // namespace
