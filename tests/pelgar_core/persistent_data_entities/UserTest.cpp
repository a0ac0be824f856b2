/*
 * Covers user properties, users, pictures and user sets, mostly by building values in memory and
 * comparing their byte or text forms. Properties are written as a keyed map, so several tests
 * build or open that map directly to check single keys, wrong types and unknown entries. Small
 * helpers supply users whose remaining values are fixed. The set tests cover ranked search with
 * and without an index, filters, and the removal of data that clients should not receive.
 */
#include "User.h"
#include "UserPicture.h"
#include "UserPropertyKey.h"
#include "UserSearchIndex.h"
#include "UserSet.h"

#include "ArgMap.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Goes through the byte form because a map with three keys is enough: the reader fills in defaults
// for the rest, so no long constructor call is needed.
UserProperties names(const QString& nickname, const QString& firstName, const QString& lastName)
{
    ArgMap map;
    map.setString(UserPropertyKey::Nickname, nickname);
    map.setString(UserPropertyKey::FirstName, firstName);
    map.setString(UserPropertyKey::LastName, lastName);
    return UserProperties::fromByteArray(map.toByteArray());
}

// Text and list members are filled, both flags are true and the permissions mix all three states,
// so a member lost or swapped on the way through bytes or text is likely to show. Two email
// addresses are given to let tests tell the first from the rest.
UserProperties fullProperties()
{
    return UserProperties(QStringLiteral("Dr"), QStringLiteral("Ann"), QStringLiteral("M"), QStringLiteral("Lee"),
        QStringLiteral("annie"), QDate(1995, 5, 20), QStringLiteral("Engineer"), QStringLiteral("R&D"),
        QStringLiteral("builds"), { QStringLiteral("+1 555") },
        { QStringLiteral("ann@example.com"), QStringLiteral("a@x.org") }, { QStringLiteral("https://x") },
        { QStringLiteral("Main St 1") },
        GlobalPermissions(PermissionState::Denied, PermissionState::Granted, PermissionState::Inherited,
            PermissionState::Denied, PermissionState::Inherited, PermissionState::Inherited, PermissionState::Granted),
        true, true);
}

// The password hash is derived from the user name, which gives each user a non-empty hash that the
// clearing and printing tests can look for. Creation and modification times are fixed at 100 and
// 200.
User user(
    qint64 userId, const QString& userName, const UserProperties& properties = UserProperties(), bool isAdmin = false)
{
    return User(
        userId, userName, User::passwordHashFromPassword(userName), UserStatus::Active, isAdmin, properties, 100, 200);
}

TEST(UserPropertiesTest, RoundTripsEveryMember)
{
    // The capture is set up before the round trips so that a complaint from either reader would be
    // counted; writing and reading back must be silent for full and for default properties.
    LogCapture log;
    const UserProperties properties = fullProperties();
    EXPECT_EQ(UserProperties::fromByteArray(properties.toByteArray()), properties);
    EXPECT_EQ(UserProperties::fromByteArray(UserProperties().toByteArray()), UserProperties());
    EXPECT_EQ(log.count(), 0);
}

TEST(UserPropertiesTest, DateOfBirthIsAJulianDayOrMinusOne)
{
    ArgMap written;
    ASSERT_TRUE(ArgMap::fromByteArray(fullProperties().toByteArray(), &written));
    // Counting days continuously, 1 January 2000 is Julian day 2451545, and 20 May 1995 lies 1687
    // days earlier, which gives 2449858. The fallback argument 0 differs from both stored values
    // checked here, so a missing key cannot pass as a date.
    EXPECT_EQ(written.getInt32(UserPropertyKey::DateOfBirth, 0), 2449858);
    EXPECT_EQ(written.size(), 16);
    EXPECT_FALSE(written.contains(UserPropertyKey::UserAvatar));

    ASSERT_TRUE(ArgMap::fromByteArray(UserProperties().toByteArray(), &written));
    // An unset date is written as an explicit -1 and not left out. The map has 16 entries for
    // default properties as well, so empty members are stored too.
    EXPECT_EQ(written.getInt32(UserPropertyKey::DateOfBirth, 0), -1);
    EXPECT_EQ(written.size(), 16);

    ArgMap map;
    map.setInt32(UserPropertyKey::DateOfBirth, 2449858);
    EXPECT_EQ(UserProperties::fromByteArray(map.toByteArray()).dateOfBirth(), QDate(1995, 5, 20));
    map.setInt32(UserPropertyKey::DateOfBirth, -1);
    EXPECT_FALSE(UserProperties::fromByteArray(map.toByteArray()).dateOfBirth().isValid());
    // A date too far out for 32 bits cannot be stored; it is written as no date.
    const UserProperties far(QString(), QString(), QString(), QString(), QString(), QDate::fromJulianDay(1LL << 35),
        QString(), QString(), QString(), {}, {}, {}, {}, GlobalPermissions(), false, false);
    ASSERT_TRUE(far.dateOfBirth().isValid());
    ASSERT_TRUE(ArgMap::fromByteArray(far.toByteArray(), &written));
    // Julian day 2^35 is 34359738368, well above the 32-bit maximum of 2147483647. Plain narrowing
    // would leave 0, since 2^35 is a multiple of 2^32, so getting -1 shows that the range is
    // checked before the value is stored.
    EXPECT_EQ(written.getInt32(UserPropertyKey::DateOfBirth, 0), -1);
}

TEST(UserPropertiesTest, ReaderDefaultsPerKeyAndDropsUnknownKeys)
{
    LogCapture log;
    // Empty bytes and bytes that do not form a map both give default properties, and the log count
    // at the end of the first half covers these calls too.
    EXPECT_EQ(UserProperties::fromByteArray(QByteArray()), UserProperties());
    EXPECT_EQ(UserProperties::fromByteArray(QByteArray("\x07", 1)), UserProperties());

    ArgMap map;
    // Title and date of birth are stored with the wrong type. Each falls back to its own default,
    // while the directory flag next to them is still read, so one bad entry does not spoil the
    // others.
    map.setInt32(UserPropertyKey::Title, 5);
    map.setString(UserPropertyKey::DateOfBirth, QStringLiteral("1995-05-20"));
    map.setBool(UserPropertyKey::IsUserFromDirectoryServer, true);
    map.setString(UserPropertyKey::UserAvatar, QStringLiteral("ignored"));
    map.setString(40, QStringLiteral("from a newer writer"));
    const UserProperties read = UserProperties::fromByteArray(map.toByteArray());
    EXPECT_TRUE(read.title().isEmpty());
    EXPECT_FALSE(read.dateOfBirth().isValid());
    EXPECT_TRUE(read.isUserFromDirectoryServer());
    EXPECT_EQ(log.count(), 0);

    ArgMap rewritten;
    // Unknown keys are accepted when read but not carried along: after a read and a write, key 40
    // and the avatar key are gone.
    ASSERT_TRUE(ArgMap::fromByteArray(read.toByteArray(), &rewritten));
    EXPECT_FALSE(rewritten.contains(40));
    EXPECT_FALSE(rewritten.contains(UserPropertyKey::UserAvatar));
}

TEST(UserPropertiesTest, UndefinedPermissionNumbersReadAsInherited)
{
    ArgMap permissions;
    // The permissions form a map of their own, nested as a byte array. Number 9 matches no
    // permission state, so reading it logs one critical message and the result equals default
    // permissions.
    permissions.setInt8(1, 9);
    ArgMap map;
    map.setByteArray(UserPropertyKey::PersonalGlobalPermissions, permissions.toByteArray());
    LogCapture log;
    EXPECT_EQ(UserProperties::fromByteArray(map.toByteArray()).personalGlobalPermissions(), GlobalPermissions());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Unexpected intValue: 9" });
}

TEST(UserPropertiesTest, EmailAddressAndEquality)
{
    UserProperties properties;
    EXPECT_EQ(properties.firstEmailAddress(), QString());
    // Setting an empty address does not clear the list; it leaves one empty entry. Code that tests
    // whether the list is empty will therefore see an address, while firstEmailAddress returns an
    // empty string both before and after.
    properties.setEmailAddress(QString());
    EXPECT_EQ(properties.emailAddresses(), QStringList { QString() });
    EXPECT_EQ(properties.firstEmailAddress(), QString());
    properties.setEmailAddress(QStringLiteral("b@x.org"));
    EXPECT_EQ(properties.firstEmailAddress(), QStringLiteral("b@x.org"));
    EXPECT_EQ(fullProperties().firstEmailAddress(), QStringLiteral("ann@example.com"));

    // The same two numbers in a different order make the properties unequal, because the lists are
    // compared as sequences.
    ArgMap a;
    a.setStringList(UserPropertyKey::PhoneNumbers, { QStringLiteral("1"), QStringLiteral("2") });
    ArgMap b;
    b.setStringList(UserPropertyKey::PhoneNumbers, { QStringLiteral("2"), QStringLiteral("1") });
    EXPECT_NE(UserProperties::fromByteArray(a.toByteArray()), UserProperties::fromByteArray(b.toByteArray()));
}

TEST(UserPropertiesTest, TextForm)
{
    EXPECT_EQ(fullProperties().toString(),
        QStringLiteral("UserProperties[m_title=Dr, m_firstName=Ann, m_middleName=M, m_lastName=Lee, "
                       "m_nickname=annie, m_dateOfBirth=Sat May 20 1995, m_jobTitle=Engineer, "
                       "m_jobDepartment=R&D, m_jobDescription=builds, m_phoneNumbers={+1 555}, "
                       "m_emailAddresses={ann@example.com, a@x.org}, m_socialProfileUrls={https://x}, "
                       "m_postalAddresses={Main St 1}, m_personalGlobalPermissions=GlobalPermissions["
                       "m_canCreatePrivateRoom.name()=Denied, m_canCreatePublicRoom.name()=Granted, "
                       "m_canSeeOtherUsersPropertiesPersonalDetails.name()=Inherited, "
                       "m_canChangePassword.name()=Denied, m_uiCanSeeTaskBoard.name()=Inherited, "
                       "m_uiCanSeeMeetingBoard.name()=Inherited, m_canRenewWebApiAccessToken.name()=Granted], "
                       "m_isUserForcedToChangeItsPassword=true, m_isUserFromDirectoryServer=true]"));
    // An invalid date prints as nothing between the equals sign and the comma, so it looks the
    // same as an empty text member.
    EXPECT_TRUE(UserProperties().toString().contains(QStringLiteral("m_nickname=, m_dateOfBirth=, m_jobTitle=")));
}

TEST(UserTest, PasswordHashIsLowerCaseHexSha1OfUtf8)
{
    // Fixed digests pin the stored format: changing the algorithm, the letter case or the text
    // encoding would stop existing hashes from matching the same passwords.
    const struct {
        QString password;
        QString hash;
    } cases[] = {
        { QString(), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709") },
        { QStringLiteral("secret"), QStringLiteral("e53e230f35ee1f058832fec639bce320e95a6ebf") },
        { QString::fromUtf8("p\xC3\xA4ssw\xC3\xB6rd"), QStringLiteral("f517ddf1d32a112ff1ad55c66d1b12cb38e7e8f7") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(User::passwordHashFromPassword(c.password), c.hash);
    }
    // The Latin-1 bytes E4 and F6 decode to the same two letters as the UTF-8 sequences above.
    // Equal strings must give equal hashes, however the text was first encoded.
    EXPECT_EQ(User::passwordHashFromPassword(QString::fromLatin1("p\xE4ssw\xF6rd")), cases[2].hash);
}

TEST(UserTest, DisplayName)
{
    // The nickname wins once trimmed, then first and last name, then the user name. A blank
    // nickname counts as missing, and an absent half of the name leaves no stray space: a blank
    // nickname with first name Ann gives just Ann. The user name is the last resort and is
    // returned with its spaces untouched.
    const struct {
        QString nickname, firstName, lastName, userName, expected;
    } cases[] = {
        { "  Nick \t", "Ann", "Lee", "ann", "Nick" },
        { "   ", " Ann ", "", "ann", "Ann" },
        { "", "", " Lee", "ann", "Lee" },
        { "", " Ann", "Lee ", "ann", "Ann Lee" },
        { "", "", "", "  ann  ", "  ann  " },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(user(1, c.userName, names(c.nickname, c.firstName, c.lastName)).displayName(), c.expected)
            << c.expected.toStdString();
    }
    EXPECT_EQ(User().displayName(), QString());
}

TEST(UserTest, NullAndTextForm)
{
    const User null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.userId(), 0);
    EXPECT_EQ(null.status(), UserStatus::Active);
    EXPECT_EQ(null.toString(), QStringLiteral("User[Null]"));

    // Id 0 and empty members do not make a user null; only the default constructor is shown to do
    // so here.
    const User zero(0, QString(), QString(), UserStatus::Active, false, UserProperties(), 0, 0);
    EXPECT_FALSE(zero.isNull());

    const User u = user(7, QStringLiteral("ann"));
    EXPECT_EQ(u.toString(),
        QStringLiteral("User[m_userId=7, m_userName=ann, m_status.name()=Active, m_isAdmin=false, m_properties=")
            + UserProperties().toString() + QStringLiteral(", m_createdUtcMillis=100, m_lastModifiedUtcMillis=200]"));
    // The hash must stay out of the text form, since such texts tend to end up in logs. The
    // expected string above leaves it out, and this check states the rule directly.
    EXPECT_FALSE(u.toString().contains(u.passwordHash()));
}

TEST(UserPictureTest, TextFormShowsTheLengthOnly)
{
    EXPECT_EQ(UserPicture().toString(), QStringLiteral("UserPicture[Null]"));
    // One mebibyte of image data is used to show that printing gives the length and never the
    // bytes, which keeps the text short for large pictures.
    const UserPicture picture(3, QByteArray(1048576, 'x'), UserPictureProperties(), 10, 20);
    EXPECT_EQ(picture.toString(),
        QStringLiteral("UserPicture[m_userId=3, m_imageData.length()=1048576, "
                       "m_properties=UserPictureProperties[], m_createdUtcMillis=10, "
                       "m_lastModifiedUtcMillis=20]"));
    EXPECT_TRUE(UserPictureProperties().toByteArray().isEmpty());
}

TEST(UserSetTest, SearchThroughTheIndexFindsWhatTheScanFinds)
{
    UserSet set;
    set.insert(user(3, QStringLiteral("ANN")));
    set.insert(user(2, QStringLiteral("Joanna")));
    set.insert(user(1, QStringLiteral("zed"), names(QStringLiteral("  xxAnn "), QString(), QString())));
    set.insert(user(4, QStringLiteral("bob"), names(QString(), QStringLiteral(" Anna "), QStringLiteral("Bell"))));
    set.insert(user(5, QStringLiteral("anne")));
    set.insert(user(6, QStringLiteral("grosse"), names(QString(), QStringLiteral("Jürgen"), QStringLiteral("Straße"))));
    set.insert(user(7, QStringLiteral("sofia"), names(QStringLiteral("ΣΟΦΊΑ ς"), QString(), QString())));
    set.insert(user(8, QStringLiteral("deseret"), names(QString(), QString::fromUtf8("\xF0\x90\x90\x80x"), QString())));
    set.insert(user(9, QStringLiteral("nn"), names(QString(), QString(), QStringLiteral("ÄNN"))));
    set.insert(user(10, QStringLiteral("x\u0130y"), names(QString(), QStringLiteral("a"), QStringLiteral("b"))));
    // The index is built after the last insert, so it covers all ten users; the set is not changed
    // between here and the searches.
    const UserSearchIndex index(set);
    // Besides plain words, the phrases include blank and empty ones, single letters, one with a
    // null character between two letters, and one that is a user name plus an extra letter and so
    // should not match by its start alone.
    const QString phrases[] = { QStringLiteral("ann"), QStringLiteral(" ANN "), QStringLiteral("n"),
        QStringLiteral("a b"), QStringLiteral("anna bell"), QStringLiteral("JÜR"), QStringLiteral("straße"),
        QStringLiteral("σοφία"), QStringLiteral("Σ"), QStringLiteral("ς"), QString::fromUtf8("\xF0\x90\x90\xA8"),
        QStringLiteral("\u0130"), QStringLiteral("i"), QStringLiteral("äNn"), QStringLiteral("e"),
        QStringLiteral("nobody"), QStringLiteral("   "), QString(),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("zedd"), QStringLiteral("D") };
    for (const QString& phrase : phrases) {
        // The limits cover negative, zero, values that cut the result short, and 100, which is
        // more than the number of users.
        for (const int maxCount : { -1, 0, 1, 2, 5, 100 }) {
            // The text form lists the ids in result order, so this compares the ranking and the
            // cut as well as the matches. It shows agreement between the two ways; the expected
            // order itself is pinned in the next test.
            EXPECT_EQ(set.search(phrase, maxCount, index).toString(), set.search(phrase, maxCount).toString())
                << phrase.toStdString() << " " << maxCount;
        }
    }
}

TEST(UserSetTest, SearchOrdersByMatchPositionThenId)
{
    UserSet set;
    set.insert(user(3, QStringLiteral("ANN")));
    set.insert(user(2, QStringLiteral("Joanna")));
    set.insert(user(1, QStringLiteral("zed"), names(QStringLiteral("xxann"), QString(), QString())));
    set.insert(user(4, QStringLiteral("bob")));
    set.insert(user(5, QStringLiteral("anne")));

    EXPECT_EQ(set.search(QStringLiteral(" ann "), 10).list().size(), 4);
    // The phrase is trimmed and case is ignored. ANN and anne match at position 0, so ids 3 and 5
    // come first; xxann and Joanna both match at position 2, so ids 1 and 2 follow in id order.
    // Bob does not match.
    EXPECT_EQ(set.search(QStringLiteral(" ann "), 10).toString(), QStringLiteral("UserSet[3, 5, 1, 2]"));
    // The limit is applied after ranking: user 1 has the lowest id among the matches, yet user 3
    // is the one returned.
    EXPECT_EQ(set.search(QStringLiteral("ann"), 1).toString(), QStringLiteral("UserSet[3]"));
    EXPECT_EQ(set.search(QStringLiteral("   "), 10).toString(), QStringLiteral("UserSet[]"));
    // Zero and negative limits both give an empty result; -1 does not mean unlimited.
    EXPECT_EQ(set.search(QStringLiteral("ann"), 0).toString(), QStringLiteral("UserSet[]"));
    EXPECT_EQ(set.search(QStringLiteral("ann"), -1).toString(), QStringLiteral("UserSet[]"));
    // The set itself still prints in id order after the searches, unlike the ranked results, which
    // have their own order.
    EXPECT_EQ(set.toString(), QStringLiteral("UserSet[1, 2, 3, 4, 5]"));
}

TEST(UserSetTest, Selections)
{
    UserSet set;
    set.insert(user(8, QStringLiteral("c"), UserProperties(), true));
    set.insert(user(3, QStringLiteral("a")));
    set.insert(user(12, QStringLiteral("d"), UserProperties(), true));
    EXPECT_EQ(set.userIds(), (QList<qint64> { 3, 8, 12 }));
    EXPECT_EQ(set.toString(), QStringLiteral("UserSet[3, 8, 12]"));
    EXPECT_EQ(set.filteredByIsAdmin(true).userIds(), (QList<qint64> { 8, 12 }));
    EXPECT_EQ(set.filteredByIsAdmin(false).userIds(), (QList<qint64> { 3 }));
    // Id 99 is not in the set and is skipped, and 12 is asked for twice but returned once. The
    // result follows id order, not the order of the request.
    EXPECT_EQ(set.filteredByUserIds({ 12, 99, 3, 12 }).userIds(), (QList<qint64> { 3, 12 }));
    EXPECT_TRUE(set.filteredByUserIds({}).isEmpty());
    // The filters return new sets and leave the source with its three users.
    EXPECT_EQ(set.size(), 3);
}

TEST(UserSetTest, ClearingForClients)
{
    UserSet empty;
    // Clearing an empty set must be harmless, so callers need no check beforehand.
    empty.clearPasswordHashes();
    EXPECT_TRUE(empty.isEmpty());

    UserSet set;
    set.insert(user(7, QStringLiteral("me"), fullProperties()));
    set.insert(user(9, QStringLiteral("other"), fullProperties()));
    set.clearPasswordHashes();
    for (const User& u : set) {
        EXPECT_TRUE(u.passwordHash().isEmpty());
        EXPECT_FALSE(u.isNull());
    }

    // The listed ids keep their details. User 7 is compared with the full properties to show that
    // nothing was touched, not even a single member.
    set.clearPersonalDetailsExcept({ 7 });
    EXPECT_EQ(set.value(7).properties(), fullProperties());
    const User other = set.value(9);
    EXPECT_EQ(other.userName(), QStringLiteral("other"));
    EXPECT_EQ(other.createdUtcMillis(), 100);
    const UserProperties cleared = other.properties();
    EXPECT_TRUE(cleared.emailAddresses().isEmpty());
    EXPECT_FALSE(cleared.dateOfBirth().isValid());
    EXPECT_TRUE(cleared.nickname().isEmpty());
    // Permissions and the two account flags survive the clearing, as do the user name and creation
    // time. Email addresses, date of birth and nickname are gone, so the clearing is selective and
    // is not a reset to default properties.
    EXPECT_EQ(cleared.personalGlobalPermissions(), fullProperties().personalGlobalPermissions());
    EXPECT_TRUE(cleared.isUserForcedToChangeItsPassword());
    EXPECT_TRUE(cleared.isUserFromDirectoryServer());
}

} // namespace
