/*
 * Checks what fillIfNoUsers puts into a server's database on a first run. The main test fills an
 * empty database once on premises and once in cloud mode, then reads the result back through the
 * engines: first the accounts, then the rooms, then the messages. That order matters, because the
 * room checks need the user ids and the message checks need the room ids found before. Two smaller
 * tests pin down the built-in pictures and texts, and the last one checks that a database with a
 * user stays as it was.
 */
#include "FillerTestFixture.h"

#include "InitialDataFiller.h"
#include "RoomSet.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "UserPictureEngine.h"
#include "UserSet.h"

#include <QImage>

namespace {

using initial_data_filler_impl::initialUserPictures;

class FirstRunDataTest : public filler_test::FillerTest {
protected:
    qint64 idOf(const QString& userName) { return engine()->userEngine()->userByUserName(userName).userId(); }
};

TEST_F(FirstRunDataTest, PicturesAreBuiltIn400By400Png)
{
    for (const QByteArray& picture : initialUserPictures()) {
        EXPECT_TRUE(picture.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage image = QImage::fromData(picture, "PNG");
        // Bytes that can't be decoded give a null image of size 0 by 0, so this check catches
        // broken data as well as a wrong size.
        EXPECT_EQ(image.size(), QSize(400, 400));
    }
    EXPECT_NE(initialUserPictures().at(0), initialUserPictures().at(1));
}

TEST_F(FirstRunDataTest, AnEmptyDatabaseGetsThreeAccountsThreeRoomsAndThreeMessages)
{
    for (const bool isCloudMode : { false, true }) {
        SCOPED_TRACE(isCloudMode ? "cloud" : "on premises");
        // gtest has already called SetUp once, and the fill only works on a database without
        // users, so each mode needs a fresh fixture. Without the restart the cloud pass would find
        // the three accounts of the first pass and add nothing. The TearDown that gtest calls
        // itself then matches the last SetUp.
        TearDown();
        SetUp();
        // Taken before the fill, so a creation time read from the clock during the fill can't be
        // lower.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        LogCapture log;
        initial_data_filler::fillIfNoUsers(QString(), isCloudMode, m_server.get());
        EXPECT_TRUE(log.contains("with their user names as passwords"));

        const UserSet users = engine()->userEngine()->allUsers();
        ASSERT_EQ(users.size(), 3);
        const struct {
            const char* userName;
            const char* nickname;
            bool isAdmin;
        } accounts[] = { { "admin", "Admin", true }, { "bob", "Bob (Test User)", false },
            { "alice", "Alice (Test User)", false } };
        for (const auto& account : accounts) {
            SCOPED_TRACE(account.userName);
            const User user = engine()->userEngine()->userByUserName(account.userName);
            ASSERT_FALSE(user.isNull());
            EXPECT_EQ(user.passwordHash(), User::passwordHashFromPassword(account.userName));
            EXPECT_EQ(user.isAdmin(), account.isAdmin);
            EXPECT_EQ(user.status(), UserStatus::Active);
            UserProperties expected(QString(), QString(), QString(), QString(), account.nickname, QDate(), QString(),
                QString(), QString(), {}, {}, {}, {}, GlobalPermissions(), false, false);
            // Whole objects are compared, so a property other than the nickname that gets set by
            // mistake fails here too.
            EXPECT_EQ(user.properties(), expected);
            // In cloud mode the administrator alone has both times at 0, while the two test users
            // carry the time of the fill in either mode.
            if (account.isAdmin && isCloudMode) {
                EXPECT_EQ(user.createdUtcMillis(), 0);
                EXPECT_EQ(user.lastModifiedUtcMillis(), 0);
            } else {
                EXPECT_GE(user.createdUtcMillis(), before);
                EXPECT_EQ(user.lastModifiedUtcMillis(), user.createdUtcMillis());
            }
            EXPECT_FALSE(engine()->userPictureEngine()->userThumbnail(user.userId()).isEmpty());
        }

        const qint64 adminId = idOf("admin");
        const qint64 bobId = idOf("bob");
        const qint64 aliceId = idOf("alice");
        const RoomSet rooms = engine()->roomEngine()->allRooms();
        ASSERT_EQ(rooms.size(), 3);
        const Room bobRoom = engine()->roomEngine()->privateRoomOfUsers(adminId, bobId);
        const Room aliceRoom = engine()->roomEngine()->privateRoomOfUsers(adminId, aliceId);
        ASSERT_FALSE(bobRoom.isNull());
        ASSERT_FALSE(aliceRoom.isNull());
        // Stays null if there is no public room, and the name check below then stops the test.
        Room welcome;
        for (const Room& room : rooms) {
            if (room.roomType() == RoomType::Public) {
                welcome = room;
            }
        }
        ASSERT_EQ(welcome.roomName(), "Welcome!");
        for (const qint64 userId : { adminId, bobId, aliceId }) {
            const UserToRoomRelation relation
                = engine()->userToRoomRelationEngine()->userToRoomRelation(userId, welcome.roomId());
            ASSERT_FALSE(relation.isNull());
            EXPECT_TRUE(relation.properties().isPinned());
            EXPECT_FALSE(relation.properties().isModerator() || relation.properties().isArchived()
                || relation.properties().isNotificationsMuted());
        }

        // The rows stand in the order in which the messages must have been created, because the
        // loop expects rising ids from row to row: Bob's greeting, Alice's greeting, then the
        // welcome text, which is Bob's as well.
        const struct {
            qint64 roomId;
            qint64 authorId;
            QString text;
        } messages[] = {
            { bobRoom.roomId(), bobId, initial_data_filler_impl::demonstrationUserText("bob") },
            { aliceRoom.roomId(), aliceId, initial_data_filler_impl::demonstrationUserText("alice") },
            { welcome.roomId(), bobId, initial_data_filler_impl::welcomeText() },
        };
        qint64 previousId = 0;
        for (const auto& expected : messages) {
            const QList<TextMessage> inRoom = messagesIn(expected.roomId);
            ASSERT_EQ(inRoom.size(), 1);
            const TextMessage& message = inRoom.first();
            EXPECT_EQ(message.userId(), expected.authorId);
            EXPECT_EQ(message.parentTextMessageId(), 0);
            EXPECT_EQ(message.textMessageType(), TextMessageType::Regular);
            EXPECT_EQ(message.textMarkupType(), TextMarkupType::TextHtml);
            EXPECT_EQ(message.text(), expected.text);
            EXPECT_GT(message.textMessageId(), previousId);
            previousId = message.textMessageId();
        }
    }
}

TEST_F(FirstRunDataTest, TheTextsAreExactlyThoseOfTheFirstRun)
{
    const QString bob = initial_data_filler_impl::demonstrationUserText("bob");
    // This check and the next leave out the link address between them, so the address can change
    // without breaking the test while the words around it can't.
    EXPECT_TRUE(bob.startsWith("\n<p>Hello, I'm a test user. You can log into my account to test chat functions</p>\n"
                               "<ul>\n\t<li>My login and password is <em>bob</em>.</li>\n\t<li>Watch our <a href=\""));
    EXPECT_TRUE(
        bob.endsWith("\">getting started</a> tutorials\n to learn how to use Pelgar test users.</li>\n</ul>\n"));
    const QString welcome = initial_data_filler_impl::welcomeText();
    EXPECT_TRUE(welcome.startsWith(QStringLiteral("\n<h2>Welcome to Pelgar Messenger!\U0001F44B</h2>\n<p>You've "
                                                  "successfully set up a new Pelgar server and can now begin creating "
                                                  "your\n collaboration space. Here's what you can do next:</p>\n"
                                                  "<ul>\n\t<li>Watch our getting started <a href=\"")));
    // Each piece is searched for in the whole text, so the order of the pieces isn't checked; only
    // the start and the end are fixed in place.
    for (const char* fragment :
        { "\">video guide</a>\nto get acquainted with Pelgar setup and usage</li>\n"
          "\t<li>Use the test users Alice and Bob to practice and explore the platform</li>\n"
          "\t<li>Start setting up the collaboration environment for your team members when you're ready</li>\n"
          "\t<li>Contact our live 24/7 support via live chat button at <a href=\"",
            "</a> if you have issues</li>\n\t<li>Let us know what we can do to make Pelgar better via <a href=\"",
            "\">feedback</a> form</li>\n</ul>\n" }) {
        EXPECT_TRUE(welcome.contains(QString::fromUtf8(fragment))) << fragment;
    }
    EXPECT_TRUE(welcome.endsWith("\">feedback</a> form</li>\n</ul>\n"));
}

TEST_F(FirstRunDataTest, ADatabaseWithAUserGetsNothingAndNoConfigurationIsRead)
{
    // One user of whatever name is enough to stop the fill: there is no admin account here, only
    // root with id 7.
    engine()->userEngine()->createUser(User(7, "root", "h", UserStatus::Active, true, UserProperties(), 1, 1));
    for (const QString& configPath : { QString(), m_scratchDir + "/missing.json" }) {
        initial_data_filler::fillIfNoUsers(configPath, false, m_server.get());
        EXPECT_EQ(engine()->userEngine()->allUsers().size(), 1);
        EXPECT_TRUE(engine()->roomEngine()->allRooms().isEmpty());
    }
}

} // namespace
