/*
 * Runs the populators that create users, private rooms and public rooms, and reads the result back
 * through the engines. The user tests write picture files whose names decide the user names; the
 * room tests first add plain users directly, since rooms need members. Each run takes its totals
 * and folders from a small JSON configuration. Characters, pairs and room members are chosen at
 * random, so the tests check counts and permitted values more than exact assignments.
 */
#include "FillerTestFixture.h"

#include "RoomPopulators.h"
#include "RoomSet.h"
#include "UserPictureEngine.h"
#include "UserPopulator.h"
#include "UserSet.h"

#include <QBuffer>
#include <QImage>

namespace {

using namespace initial_data_filler_impl;

class UserAndRoomPopulatorsTest : public filler_test::FillerTest {
protected:
    // Encodes a small image in memory, so that a user picture can be decoded and a thumbnail made
    // from it without an image file in the source tree.
    QByteArray jpeg()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        return bytes;
    }

    void addUsers(int count)
    {
        for (int i = 0; i < count; ++i) {
            const qint64 userId = engine()->userEngine()->nextUserId();
            engine()->userEngine()->createUser(User(userId, QStringLiteral("u%1").arg(userId), QStringLiteral("h"),
                UserStatus::Active, false, UserProperties(), 1, 1));
        }
    }

    QList<Room> publicRooms()
    {
        QList<Room> rooms;
        for (const Room& room : engine()->roomEngine()->allRooms()) {
            if (room.roomType() == RoomType::Public) {
                rooms.append(room);
            }
        }
        return rooms;
    }
};

TEST_F(UserAndRoomPopulatorsTest, UsersOfOneNameAreNumberedAndSignInWithTheName)
{
    writeFile(QStringLiteral("characters/Anna_Smith.jpg"), jpeg());
    writeFile(QStringLiteral("characters/Anna_Lee.jpg"), jpeg());
    writeFile(QStringLiteral("characters/x/Admin_Two.jpg"), QByteArray());
    // Three characters for six users means that each is used twice: four users from the Anna files
    // and two from the Admin file. With the administrator, who is created in addition, that makes
    // seven.
    runPopulator(new UserPopulator(context(R"({"characters_dirs": ["characters"], "total_number_of_users": 6})")));

    const UserSet users = engine()->userEngine()->allUsers();
    ASSERT_EQ(users.size(), 7);
    QStringList userNames;
    for (const User& user : users) {
        userNames.append(user.userName());
        const QString baseName = user.userName().startsWith("anna") ? "anna" : "admin";
        // The password is the name without its number, so anna3 signs in with "anna".
        // Administrator rights follow the same base name, which is why admin1 and admin2 have them
        // too.
        EXPECT_EQ(user.passwordHash(), User::passwordHashFromPassword(baseName)) << user.userName().toStdString();
        EXPECT_EQ(user.isAdmin(), baseName == "admin") << user.userName().toStdString();
        EXPECT_EQ(user.status(), UserStatus::Active);
    }
    userNames.sort();
    // The first user of a name gets no number and later ones count up from 1. The built-in
    // administrator has already taken "admin", so the character starts at admin1.
    EXPECT_EQ(userNames, QStringList({ "admin", "admin1", "admin2", "anna", "anna1", "anna2", "anna3" }));

    const User admin = engine()->userEngine()->userByUserName("admin");
    EXPECT_EQ(admin.properties().nickname(), "Admin");
    EXPECT_TRUE(engine()->userPictureEngine()->userThumbnail(admin.userId()).isEmpty());
    EXPECT_EQ(engine()->userEngine()->userByUserName("admin1").properties().nickname(), "Admin Two 1");
    // The picture file of this character is empty, so the user is created without a thumbnail.
    EXPECT_TRUE(engine()
                    ->userPictureEngine()
                    ->userThumbnail(engine()->userEngine()->userByUserName("admin1").userId())
                    .isEmpty());
    const User anna2 = engine()->userEngine()->userByUserName("anna2");
    // The third Anna may come from either file because the characters are shuffled. The number is
    // added to the nickname as well.
    EXPECT_TRUE(anna2.properties().nickname() == "Anna Smith 2" || anna2.properties().nickname() == "Anna Lee 2");
    EXPECT_FALSE(engine()->userPictureEngine()->userThumbnail(anna2.userId()).isEmpty());
}

TEST_F(UserAndRoomPopulatorsTest, WithoutCharactersUsersAreNamedByNumberAlone)
{
    runPopulator(new UserPopulator(context(R"({"total_number_of_users": 3})")));
    QStringList userNames;
    for (const User& user : engine()->userEngine()->allUsers()) {
        userNames.append(user.userName());
    }
    // Without characters the base name is empty: the first user has an empty name and the next
    // ones are just "1" and "2". The list isn't sorted here, so the check also relies on the order
    // in which allUsers gives the users.
    EXPECT_EQ(userNames, QStringList({ "admin", "", "1", "2" }));
}

TEST_F(UserAndRoomPopulatorsTest, NothingWantedEndsInTheFirstBatchAndASecondStartIsRefused)
{
    LogCapture log;
    auto* populator = new UserPopulator(context("{}"));
    bool isDone = false;
    // Connected before the start, so the signal can't be missed. The populator deletes itself
    // after its end and must not be used once the wait below is over.
    QObject::connect(populator, &Populator::done, [&isDone] { isDone = true; });
    populator->startAndDeleteLaterWhenDone();
    // The second start must only log its refusal and leave the first run going.
    populator->startAndDeleteLaterWhenDone();
    EXPECT_TRUE(log.contains("Already started"));
    ASSERT_TRUE(runUntil([&] { return isDone; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(engine()->userEngine()->allUsers().size(), 1);
    const QStringList lines = log.texts(QtDebugMsg);
    const qsizetype start = lines.indexOf("### Creating users...");
    ASSERT_GE(start, 0);
    // Makes sure that the two lines read below exist before they are accessed by index.
    ASSERT_GT(lines.size(), start + 2);
    EXPECT_EQ(lines.at(start + 1), "Done.");
    // With a total of 0 the progress line has no percentage.
    EXPECT_TRUE(lines.at(start + 2).startsWith("0 users created;")) << lines.at(start + 2).toStdString();
}

TEST_F(UserAndRoomPopulatorsTest, PairCountsNeverExceedThePairsThatExist)
{
    // The count is users * roomsPerUser / 2, limited to users * (users - 1) / 2. Ten users with 3
    // rooms give 15; three users with 5 would give 7, but only 3 pairs exist. The largest int must
    // end at the limit of 6 for four users, without an overflow on the way, and a negative number
    // gives no pairs.
    const struct {
        int users;
        int roomsPerUser;
        size_t pairs;
    } cases[] = { { 10, 3, 15 }, { 3, 5, 3 }, { 1, 4, 0 }, { 0, 4, 0 }, { 6, 0, 0 }, { 6, -2, 0 }, { 100, 1, 50 },
        { 4, 2147483647, 6 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.users << " users, " << c.roomsPerUser << " per user");
        QList<qint64> ids;
        for (int i = 0; i < c.users; ++i) {
            // Ids such as 100, 103 and 106 differ from list positions, so a pair of positions
            // returned in place of ids fails the contains check.
            ids.append(100 + 3 * i);
        }
        const auto pairs = PrivateRoomPopulator::randomUserIdPairs(ids, c.roomsPerUser);
        EXPECT_EQ(pairs.size(), c.pairs);
        for (const auto& pair : pairs) {
            // The smaller id comes first, which rules out a user paired with himself and leaves
            // one way to write each pair.
            EXPECT_LT(pair.first, pair.second);
            EXPECT_TRUE(ids.contains(pair.first) && ids.contains(pair.second));
        }
    }
}

TEST_F(UserAndRoomPopulatorsTest, PrivateRoomsAreMadeForEveryPair)
{
    addUsers(10);
    runPopulator(new PrivateRoomPopulator(context(R"({"number_of_private_rooms_per_user": 3})")));
    const RoomSet rooms = engine()->roomEngine()->allRooms();
    EXPECT_EQ(rooms.size(), 15);
    for (const Room& room : rooms) {
        EXPECT_EQ(room.roomType(), RoomType::Private);
        EXPECT_EQ(engine()->userToRoomRelationEngine()->userIdsByRoomId(room.roomId()).size(), 2);
    }
}

TEST_F(UserAndRoomPopulatorsTest, PublicRoomNamesAreDoubledCutAndShuffled)
{
    addUsers(4);
    writeFile(QStringLiteral("names/a.txt"), "Sales\n\nSupport\n");
    writeFile(QStringLiteral("names/b.csv"), "Ignored\n");
    // The names are doubled from 2 to 4 to 8 and cut to 5, which leaves one name three times and
    // the other twice. Drawing five at random from the eight could give four and one, so the cut
    // must not follow a shuffle of the doubled list.
    runPopulator(new PublicRoomPopulator(context(R"({"public_room_names_dirs": ["names"],
        "total_number_of_public_rooms": 5, "min_users_in_public_room": 2, "max_users_in_public_room": 3})")));
    const QList<Room> rooms = publicRooms();
    ASSERT_EQ(rooms.size(), 5);
    int sales = 0;
    for (const Room& room : rooms) {
        EXPECT_TRUE(room.roomName() == "Sales" || room.roomName() == "Support") << room.roomName().toStdString();
        sales += room.roomName() == "Sales" ? 1 : 0;
        const qsizetype members = engine()->userToRoomRelationEngine()->userIdsByRoomId(room.roomId()).size();
        EXPECT_TRUE(members == 2 || members == 3) << members;
    }
    EXPECT_TRUE(sales == 2 || sales == 3) << sales;
}

TEST_F(UserAndRoomPopulatorsTest, PublicRoomMemberCountsMeetOddRanges)
{
    // Three users exist. A range of 5 to 8 therefore puts all three in each room, and with a
    // minimum of 3 above a maximum of 1 the maximum wins. A negative total leaves the list of
    // three names uncut.
    const struct {
        const char* name;
        int minMembers;
        int maxMembers;
        int roomsWanted;
        qsizetype rooms;
        qsizetype members;
    } cases[] = {
        { "more wanted than exist", 5, 8, 2, 2, 3 },
        { "minimum above maximum", 3, 1, 2, 2, 1 },
        { "no member: the engine refuses", 0, 0, 2, 0, 0 },
        { "negative total keeps every name", 1, 1, -1, 3, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh database for each case.
        TearDown();
        SetUp();
        addUsers(3);
        writeFile(QStringLiteral("names/a.txt"), "One\nTwo\nThree\n");
        // The markers are filled in the order rooms, minimum, maximum, which differs from the
        // order of the fields in the table.
        runPopulator(new PublicRoomPopulator(context(QStringLiteral(R"({"public_room_names_dirs": ["names"],
            "total_number_of_public_rooms": %1, "min_users_in_public_room": %2, "max_users_in_public_room": %3})")
                                                         .arg(c.roomsWanted)
                                                         .arg(c.minMembers)
                                                         .arg(c.maxMembers)
                                                         .toUtf8())));
        const QList<Room> rooms = publicRooms();
        EXPECT_EQ(rooms.size(), c.rooms);
        for (const Room& room : rooms) {
            EXPECT_EQ(engine()->userToRoomRelationEngine()->userIdsByRoomId(room.roomId()).size(), c.members);
        }
    }
}

TEST_F(UserAndRoomPopulatorsTest, NoRoomNamesMakeNoRooms)
{
    addUsers(3);
    // Doubling an empty list of names would never reach the four wanted, so the populator has to
    // end without making a room.
    runPopulator(new PublicRoomPopulator(context(R"({"public_room_names_dirs": ["missing"],
        "total_number_of_public_rooms": 4, "min_users_in_public_room": 1, "max_users_in_public_room": 2})")));
    EXPECT_TRUE(publicRooms().isEmpty());
}

} // namespace
