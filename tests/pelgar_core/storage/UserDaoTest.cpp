/*
 * Checks how accounts and their pictures are stored, read back, replaced and deleted, and how the
 * checksum over pictures is formed. Rows are written through the two DAOs, and raw looks at them
 * after endTurn, when they are committed. A picture references its user, so the user row has to be
 * written first. User names are unique and compared exactly, and an attempt to take another
 * account's name must leave both accounts as they were.
 */
#include "UserDao.h"
#include "DataLayerException.h"
#include "LogCapture.h"
#include "StorageTestFixture.h"
#include "UserPicture.h"
#include "UserPictureDao.h"
#include "UserSet.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace {

// Adds short access to both DAOs and helpers for building pictures and expected checksums. The
// DAOs are fetched from the storage on each call, so no pointer is kept between steps.
class UserDaoTest : public StorageTest {
protected:
    UserDao* users() const { return m_storage->userDao(); }
    UserPictureDao* pictures() const { return m_storage->userPictureDao(); }

    // The creation time is fixed at 100, so tests that look at it can tell it from the
    // last-modified time they pass in.
    static UserPicture picture(qint64 userId, const QByteArray& image, qint64 lastModified)
    {
        return UserPicture(userId, image, UserPictureProperties(), 100, lastModified);
    }

    // Rebuilds the picture checksum independently of the DAO: each value adds eight bytes, lowest
    // byte first, and SHA-1 runs over the whole sequence. The value 78 adds the byte 4e followed
    // by seven zero bytes. Callers pass the user id and then the last-modified time for each
    // picture.
    static QByteArray sha1OfLittleEndian(const QList<qint64>& values)
    {
        QByteArray bytes;
        for (const qint64 value : values) {
            // Swaps the bytes on a big-endian host only, so the expected digest is the same on
            // each platform.
            const qint64 littleEndian = qToLittleEndian(value);
            bytes.append(reinterpret_cast<const char*>(&littleEndian), sizeof(littleEndian));
        }
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    }
};

TEST_F(UserDaoTest, UserRowHoldsEveryFieldAndReadsBack)
{
    UserProperties properties(QStringLiteral("Dr"), QStringLiteral("Zoë"), QString(), QStringLiteral("Ünal"),
        QStringLiteral("zo"), QDate(1990, 2, 3), QString(), QString(), QString(), { QStringLiteral("+1") },
        { QStringLiteral("z@example.org") }, {}, {}, GlobalPermissions::allDenied(), true, false);
    // The status, the administrator flag and both times have values of their own, so swapped
    // columns would show in the raw row. DeletionInProgress is stored as 2.
    const User user(7, QStringLiteral("Zoë Ünal"), QStringLiteral("abc123"), UserStatus::DeletionInProgress, true,
        properties, 1111, 2222);
    users()->insertOrReplaceUser(user);
    endTurn();
    EXPECT_EQ(raw("SELECT USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, IS_ADMIN, CREATED_UTC_MILLIS, "
                  "LAST_MODIFIED_UTC_MILLIS, typeof(USER_NAME), typeof(PROPERTIES) FROM USER"),
        QStringList { "7|Zoë Ünal|abc123|2|1|1111|2222|text|blob" });
    EXPECT_EQ(raw("SELECT PROPERTIES FROM USER"),
        QStringList { "x'" + QString::fromLatin1(properties.toByteArray().toHex()) + "'" });

    const User read = users()->selectUserByUserId(7);
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.toString(), user.toString());
    EXPECT_EQ(read.passwordHash(), user.passwordHash());
    EXPECT_EQ(read.properties(), properties);
    EXPECT_EQ(read.status(), UserStatus::DeletionInProgress);
    EXPECT_TRUE(read.isAdmin());
    EXPECT_TRUE(users()->selectUserByUserId(8).isNull());
}

TEST_F(UserDaoTest, UndefinedStoredStatusReadsAsTheFallback)
{
    users()->insertOrReplaceUser(testUser(1, "one"));
    m_storage->daoContext()->execute("UPDATE USER SET ACCOUNT_STATUS = 9");
    // Created after the UPDATE and before the read, since it is the conversion of the stored 9
    // that has to log. The unknown status falls back to Suspended, not to an active account.
    LogCapture log;
    EXPECT_EQ(users()->selectUserByUserId(1).status(), UserStatus::Suspended);
    EXPECT_TRUE(log.contains("Unexpected intValue:"));
}

TEST_F(UserDaoTest, UserNamesMatchExactly)
{
    users()->insertOrReplaceUser(testUser(1, "Alice"));
    EXPECT_EQ(users()->selectUserByUserName("Alice").userId(), 1);
    // Covers differences in case, added spaces and a mere prefix. A column collation that ignores
    // case or trailing spaces would let some of these through.
    for (const char* other : { "alice", "ALICE", "Alice ", " Alice", "Alic" }) {
        EXPECT_TRUE(users()->selectUserByUserName(other).isNull()) << other;
    }
}

TEST_F(UserDaoTest, SetsComeInIdOrderAndFilterByAdministratorFlag)
{
    EXPECT_TRUE(users()->selectAllUsers().isEmpty());
    // Ids go in as 5, 2, 9, 3, so the expected ascending order cannot come from the order of
    // insertion.
    users()->insertOrReplaceUser(testUser(5, "e", true));
    users()->insertOrReplaceUser(testUser(2, "b"));
    users()->insertOrReplaceUser(testUser(9, "i", true));
    users()->insertOrReplaceUser(testUser(3, "c"));
    // A flag other than 0 or 1 written by another program still counts as set.
    m_storage->daoContext()->execute("UPDATE USER SET IS_ADMIN = 4 WHERE USER_ID = 9");
    EXPECT_EQ(users()->selectAllUsers().userIds(), (QList<qint64> { 2, 3, 5, 9 }));
    // User 9 now has the flag 4. A filter that compared the column with 1 would lose that account
    // from both sets.
    EXPECT_EQ(users()->selectUsersByIsAdmin(true).userIds(), (QList<qint64> { 5, 9 }));
    EXPECT_EQ(users()->selectUsersByIsAdmin(false).userIds(), (QList<qint64> { 2, 3 }));
}

TEST_F(UserDaoTest, WritingAnExistingIdReplacesTheRow)
{
    users()->insertOrReplaceUser(testUser(1, "one"));
    // The picture makes the kind of write visible: if the user's row were removed and the picture
    // went with it, the last check of this test would fail.
    pictures()->insertOrReplaceUserPicture(picture(1, "img", 5));
    // The picture still references the user: the row is replaced, not deleted.
    const User renamed(1, "uno", "new-hash", UserStatus::Suspended, true, UserProperties(), 1, 99);
    users()->insertOrReplaceUser(renamed);
    endTurn();
    EXPECT_EQ(raw("SELECT USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, IS_ADMIN, LAST_MODIFIED_UTC_MILLIS "
                  "FROM USER"),
        QStringList { "1|uno|new-hash|1|1|99" });
    EXPECT_FALSE(pictures()->selectUserPictureByUserId(1).isNull());
}

TEST_F(UserDaoTest, NameOfAnotherAccountIsRefusedAndThatAccountStays)
{
    users()->insertOrReplaceUser(testUser(1, "one"));
    users()->insertOrReplaceUser(testUser(2, "two"));
    // Two ways to take a name: the existing user 2 renames to it, and the new user 3 is created
    // with it. Both must be refused, and the message names the id of the account that holds the
    // name.
    for (const User& taking : { testUser(2, "one"), testUser(3, "one") }) {
        try {
            users()->insertOrReplaceUser(taking);
            // Reached only if the write did not throw. It records the failure and lets the loop go
            // on to the second case.
            ADD_FAILURE() << "no exception for user " << taking.userId();
        } catch (const DataLayerException& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("The userName belongs to another user: 1"));
        }
    }
    endTurn();
    // Neither refused write left a trace: user 2 keeps the old name and user 3 was not created.
    EXPECT_EQ(raw("SELECT USER_ID, USER_NAME FROM USER ORDER BY USER_ID"), (QStringList { "1|one", "2|two" }));
    // Keeping one's own name, or taking a free one, is no conflict.
    users()->insertOrReplaceUser(testUser(1, "one", true));
    users()->insertOrReplaceUser(testUser(2, "zwei"));
    endTurn();
    EXPECT_EQ(
        raw("SELECT USER_ID, USER_NAME, IS_ADMIN FROM USER ORDER BY USER_ID"), (QStringList { "1|one|1", "2|zwei|0" }));
}

TEST_F(UserDaoTest, DeletingAbsentUserChangesNothing)
{
    users()->insertOrReplaceUser(testUser(1, "one"));
    // An absent id is no error, and the other account stays.
    users()->deleteUserByUserId(2);
    EXPECT_EQ(users()->selectAllUsers().size(), 1);
    users()->deleteUserByUserId(1);
    EXPECT_TRUE(users()->selectAllUsers().isEmpty());
}

TEST_F(UserDaoTest, PictureReadsBackWithDefaultPropertiesAndEmptyImageIsNoNull)
{
    users()->insertOrReplaceUser(testUser(1, "one"));
    users()->insertOrReplaceUser(testUser(2, "two"));
    // The length is given because the data contains a zero byte, at which the plain constructor
    // would stop. The six bytes are 89, the letters P, N, G, then 00 and the letter x.
    pictures()->insertOrReplaceUserPicture(picture(1, QByteArray("\x89PNG\0x", 6), 50));
    // A null byte array has to be stored as a blob of length 0, not as NULL, so that the picture
    // still counts as present.
    pictures()->insertOrReplaceUserPicture(picture(2, QByteArray(), 60));
    endTurn();
    EXPECT_EQ(raw("SELECT USER_ID, typeof(IMAGE_DATA), length(IMAGE_DATA), typeof(PROPERTIES), length(PROPERTIES), "
                  "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS FROM USER_PICTURE ORDER BY USER_ID"),
        (QStringList { "1|blob|6|blob|0|100|50", "2|blob|0|blob|0|100|60" }));

    const UserPicture read = pictures()->selectUserPictureByUserId(1);
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.imageData(), QByteArray("\x89PNG\0x", 6));
    EXPECT_EQ(read.createdUtcMillis(), 100);
    EXPECT_EQ(read.lastModifiedUtcMillis(), 50);
    EXPECT_TRUE(pictures()->selectUserPictureByUserId(2).imageData().isEmpty());
    EXPECT_TRUE(pictures()->selectUserPictureByUserId(3).isNull());

    EXPECT_EQ(pictures()->selectUserPictureLastModifiedByUserId(2), 60);
    // The value -1 stands for no picture, which keeps it apart from a stored time. The same value
    // comes back after the picture of user 2 has been deleted.
    EXPECT_EQ(pictures()->selectUserPictureLastModifiedByUserId(3), -1);
    EXPECT_EQ(pictures()->selectUserPictureCount(), 2);
    pictures()->deleteUserPictureByUserId(2);
    // User 3 never had a picture; the delete is no error and the count drops by one only, for user
    // 2.
    pictures()->deleteUserPictureByUserId(3);
    EXPECT_EQ(pictures()->selectUserPictureCount(), 1);
    EXPECT_EQ(pictures()->selectUserPictureLastModifiedByUserId(2), -1);
}

TEST_F(UserDaoTest, PicturesChecksumCoversStoredPicturesInIdOrder)
{
    for (qint64 id = 1; id <= 3; ++id) {
        users()->insertOrReplaceUser(testUser(id, QString::number(id)));
    }
    const QByteArray emptyDigest = QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha1);
    EXPECT_EQ(pictures()->selectUserPicturesChecksumByUserIds({}), emptyDigest);
    // The users exist but have no pictures. They add nothing to the digest, so it equals that of
    // an empty input.
    EXPECT_EQ(pictures()->selectUserPicturesChecksumByUserIds({ 1, 2, 3 }), emptyDigest);

    // Eight different bytes in the time, so a wrong byte order or a value cut to 32 bits would
    // change the digest.
    pictures()->insertOrReplaceUserPicture(picture(1, "a", 0x0102030405060708));
    pictures()->insertOrReplaceUserPicture(picture(2, "b", 77));
    const QByteArray expected = sha1OfLittleEndian({ 1, 0x0102030405060708, 2, 77 });
    EXPECT_EQ(expected.size(), 20);
    // The request order does not matter: 2, 1 gives the digest of 1, 2. Repeated ids count once
    // and user 3, who has no picture, is skipped, as the next check shows.
    EXPECT_EQ(pictures()->selectUserPicturesChecksumByUserIds({ 2, 1 }), expected);
    EXPECT_EQ(pictures()->selectUserPicturesChecksumByUserIds({ 1, 2, 2, 3, 1 }), expected);

    // Both the image and the time change, but the expected digest contains only ids and times. A
    // new image written with an unchanged time would give the same checksum.
    pictures()->insertOrReplaceUserPicture(picture(2, "c", 78));
    EXPECT_EQ(pictures()->selectUserPicturesChecksumByUserIds({ 1, 2 }),
        sha1OfLittleEndian({ 1, 0x0102030405060708, 2, 78 }));
    EXPECT_EQ(pictures()->selectUserPicturesChecksumByUserIds({ 2 }), sha1OfLittleEndian({ 2, 78 }));
    // A read: it opens no transaction.
    endTurn();
    // The writes above were committed by ending the turn, so a transaction pending after this call
    // could only come from the checksum read.
    EXPECT_EQ(pictures()->selectUserPicturesChecksumByUserIds({ 1 }), sha1OfLittleEndian({ 1, 0x0102030405060708 }));
    EXPECT_FALSE(automator()->isTransactionPending());
}

} // namespace
