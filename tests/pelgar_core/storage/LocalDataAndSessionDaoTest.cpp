/*
 * Covers three small stores: local data items, server properties and user session snapshots. The
 * local data tests centre on the StorageCache item, a snapshot that may exist only while the other
 * tables stay as they were. Writing it creates database triggers that delete it on a later change,
 * and deleting items of its type removes those triggers again. Server properties are kept one per
 * type, and session snapshots are keyed by session id and tied to an existing user. Damaged or
 * unknown stored values are put in with raw SQL, then read through the DAOs to pin the fallback.
 */
#include "DataLayerException.h"
#include "LocalDataItem.h"
#include "LocalDataItemDao.h"
#include "LogCapture.h"
#include "RoomDao.h"
#include "ServerProperty.h"
#include "ServerPropertyDao.h"
#include "SmtpServerOptions.h"
#include "StorageTestFixture.h"
#include "UserDao.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotDao.h"

#include <functional>

namespace {

class LocalDataItemDaoTest : public StorageTest {
protected:
    LocalDataItemDao* items() const { return m_storage->localDataItemDao(); }

    // Reads the schema table of SQLite itself, so it reports what the database really holds,
    // whatever the DAO believes it has created.
    QStringList triggerNames() const
    {
        return raw("SELECT name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name");
    }

    // Gives "id:type" and leaves the data out, so an item 3 of type TextMessagesReadTimestamps
    // becomes "3:1". The order of the list is kept, since the tests check it.
    static QStringList idsAndTypes(const QList<LocalDataItem>& list)
    {
        QStringList texts;
        for (const LocalDataItem& item : list) {
            texts.append(QStringLiteral("%1:%2").arg(item.localDataItemId()).arg(int(item.dataType().value())));
        }
        return texts;
    }

    // Puts an ordinary item 1 next to the snapshot, so a test can see that a change removes the
    // snapshot and nothing else. Both are written with insertOrReplace, which lets a loop call
    // this again while item 1 is still there.
    void writeSnapshotAndReadTimestamps()
    {
        items()->insertOrReplaceLocalDataItem(LocalDataItem(1, LocalDataItemDataType::TextMessagesReadTimestamps, "r"));
        items()->insertOrReplaceLocalDataItem(LocalDataItem(2, LocalDataItemDataType::StorageCache, "snapshot"));
        endTurn();
    }
};

TEST_F(LocalDataItemDaoTest, ItemsReadBackAndSelectByTypeInIdOrder)
{
    EXPECT_EQ(items()->nextLocalDataItemId(), 1);
    // The length is given because the first byte is zero; without it the array would be built as
    // an empty C string.
    const QByteArray bytes("\x00\x01\xff", 3);
    items()->insertOrReplaceLocalDataItem(LocalDataItem(5, LocalDataItemDataType::TextMessagesReadTimestamps, bytes));
    items()->insertOrReplaceLocalDataItem(LocalDataItem(3, LocalDataItemDataType::TextMessagesReadTimestamps, ""));
    items()->insertOrReplaceLocalDataItem(LocalDataItem(4, LocalDataItemDataType::Undefined, "u"));
    const LocalDataItem read = items()->selectLocalDataItemByLocalDataItemId(5);
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.dataType(), LocalDataItemDataType::TextMessagesReadTimestamps);
    EXPECT_EQ(read.data(), bytes);
    EXPECT_TRUE(items()->selectLocalDataItemByLocalDataItemId(6).isNull());

    const LocalDataItemDataType timestamps = LocalDataItemDataType::TextMessagesReadTimestamps;
    // A limit of -1 means no limit. Items 5 and 3 were written in that order but come back by id,
    // so a limit of 1 gives item 3, and a limit of 0 gives nothing.
    EXPECT_EQ(idsAndTypes(items()->selectLocalDataItemsByDataType(timestamps, -1)), (QStringList { "3:1", "5:1" }));
    EXPECT_EQ(idsAndTypes(items()->selectLocalDataItemsByDataType(timestamps, 1)), QStringList { "3:1" });
    EXPECT_TRUE(items()->selectLocalDataItemsByDataType(timestamps, 0).isEmpty());
    EXPECT_TRUE(items()->selectLocalDataItemsByDataType(LocalDataItemDataType::StorageCache, -1).isEmpty());

    // Replacing an item may change its type: item 3 leaves the timestamps and joins item 4 under
    // Undefined. Deleting that type then removes both and leaves item 5.
    items()->insertOrReplaceLocalDataItem(LocalDataItem(3, LocalDataItemDataType::Undefined, "again"));
    EXPECT_EQ(idsAndTypes(items()->selectLocalDataItemsByDataType(LocalDataItemDataType::Undefined, -1)),
        (QStringList { "3:0", "4:0" }));
    items()->deleteLocalDataItemsByDataType(LocalDataItemDataType::Undefined);
    // No item 9 exists; deleting it must not throw.
    items()->deleteLocalDataItemByLocalDataItemId(9);
    endTurn();
    EXPECT_EQ(raw("SELECT LOCAL_DATA_ITEM_ID, DATA_TYPE, DATA FROM LOCAL_DATA_ITEM"), QStringList { "5|1|x'0001ff'" });
}

TEST_F(LocalDataItemDaoTest, UnknownStoredTypeReadsAsUndefined)
{
    m_storage->daoContext()->execute("INSERT INTO LOCAL_DATA_ITEM VALUES (1, 9, x'')");
    EXPECT_EQ(items()->selectLocalDataItemByLocalDataItemId(1).dataType(), LocalDataItemDataType::Undefined);
}

TEST_F(LocalDataItemDaoTest, OnlyTheSnapshotCreatesTriggersAndTheyGoWithIt)
{
    items()->insertOrReplaceLocalDataItem(LocalDataItem(1, LocalDataItemDataType::TextMessagesReadTimestamps, "r"));
    endTurn();
    EXPECT_TRUE(triggerNames().isEmpty());

    items()->insertOrReplaceLocalDataItem(LocalDataItem(2, LocalDataItemDataType::StorageCache, "snapshot"));
    endTurn();
    // The total pins the whole set of triggers, so one that is lost or added shows up here even if
    // it is not among the two checked by name.
    const QStringList triggers = triggerNames();
    EXPECT_EQ(triggers.size(), 33);
    EXPECT_TRUE(triggers.contains("ON_USER_ROW_INSERT"));
    EXPECT_TRUE(triggers.contains("ON_ID_COUNTER_ROW_UPDATE"));
    // The snapshot survives the turn that wrote it.
    EXPECT_EQ(raw("SELECT LOCAL_DATA_ITEM_ID FROM LOCAL_DATA_ITEM ORDER BY 1"), (QStringList { "1", "2" }));

    // Writing it again is harmless; deleting it by its id keeps the triggers.
    items()->insertOrReplaceLocalDataItem(LocalDataItem(2, LocalDataItemDataType::StorageCache, "snapshot"));
    items()->deleteLocalDataItemByLocalDataItemId(2);
    endTurn();
    EXPECT_EQ(triggerNames().size(), 33);

    // The row is already gone, yet this call still matters: deletion by type is what drops the
    // triggers, while deletion by id leaves them in place.
    items()->deleteLocalDataItemsByDataType(LocalDataItemDataType::StorageCache);
    endTurn();
    EXPECT_TRUE(triggerNames().isEmpty());
    EXPECT_EQ(raw("SELECT LOCAL_DATA_ITEM_ID FROM LOCAL_DATA_ITEM"), QStringList { "1" });
}

TEST_F(LocalDataItemDaoTest, AnyChangeOfAnotherTableDeletesTheSnapshot)
{
    // The name is printed when a case fails, as the loop would otherwise not tell which change
    // kept the snapshot.
    struct Case {
        const char* name;
        std::function<void(StorageImpl*)> change;
    };
    // The order matters. The first case writes user 1 and the last deletes that same row; without
    // it the delete would match nothing, no trigger would fire and the snapshot would stay. The
    // middle case writes no room and just takes a new id, which changes the stored id counter.
    const QList<Case> cases = {
        { "user row", [](StorageImpl* storage) { storage->userDao()->insertOrReplaceUser(testUser(1, "one")); } },
        { "new id", [](StorageImpl* storage) { storage->roomDao()->nextRoomId(); } },
        { "deleted user row", [](StorageImpl* storage) { storage->userDao()->deleteUserByUserId(1); } },
    };
    for (const Case& c : cases) {
        writeSnapshotAndReadTimestamps();
        c.change(m_storage.get());
        endTurn();
        EXPECT_EQ(raw("SELECT LOCAL_DATA_ITEM_ID, DATA_TYPE FROM LOCAL_DATA_ITEM"), QStringList { "1|1" }) << c.name;
    }
    // An update that matches no row changes nothing and keeps the snapshot; one that matches deletes it.
    m_storage->userDao()->insertOrReplaceUser(testUser(1, "one"));
    writeSnapshotAndReadTimestamps();
    // Plain SQL, so the result comes from the triggers and not from code in a DAO. They act per
    // changed row: user 99 does not exist and nothing fires, while the update of user 1 below does
    // delete the snapshot.
    m_storage->daoContext()->execute("UPDATE USER SET IS_ADMIN = 1 WHERE USER_ID = 99");
    EXPECT_EQ(items()->selectLocalDataItemsByDataType(LocalDataItemDataType::StorageCache, -1).size(), 1);
    m_storage->daoContext()->execute("UPDATE USER SET IS_ADMIN = 1 WHERE USER_ID = 1");
    EXPECT_TRUE(items()->selectLocalDataItemsByDataType(LocalDataItemDataType::StorageCache, -1).isEmpty());
}

class ServerPropertyDaoTest : public StorageTest {
protected:
    ServerPropertyDao* properties() const { return m_storage->serverPropertyDao(); }
};

TEST_F(ServerPropertyDaoTest, OnePropertyPerTypeReadBackThroughItsRecord)
{
    EXPECT_TRUE(properties()->selectServerPropertyByType(ServerPropertyType::PelgarServerId).isNull());
    properties()->insertOrReplaceServerProperty(ServerProperty::fromPelgarServerId("first"));
    // Contains a zero byte, so the length of 4 is explicit. Having the same type as the property
    // written before, it must replace it: three writes leave two rows.
    const ServerProperty id = ServerProperty::fromPelgarServerId(QByteArray("\x00\x10id", 4));
    properties()->insertOrReplaceServerProperty(id);
    const ServerProperty smtp = ServerProperty::fromSmtpServerOptions(SmtpServerOptions::defaultOptions());
    properties()->insertOrReplaceServerProperty(smtp);
    endTurn();
    EXPECT_EQ(
        raw("SELECT TYPE, typeof(DATA) FROM SERVER_PROPERTY ORDER BY TYPE"), (QStringList { "9|blob", "11|blob" }));
    EXPECT_EQ(properties()->selectServerPropertyByType(ServerPropertyType::PelgarServerId), id);
    EXPECT_EQ(properties()->selectServerPropertyByType(ServerPropertyType::SmtpServerOptions), smtp);
    // A type that was never written gives a null property.
    EXPECT_TRUE(properties()->selectServerPropertyByType(ServerPropertyType::DirectoryServerOptions).isNull());
}

// Both rows exist and hold data, so the null result comes from their type and not from a missing
// row.
TEST_F(ServerPropertyDaoTest, StoredUndefinedTypeGivesTheNullProperty)
{
    m_storage->daoContext()->execute("INSERT INTO SERVER_PROPERTY VALUES (0, x'01'); "
                                     "INSERT INTO SERVER_PROPERTY VALUES (5, x'01')");
    LogCapture log;
    EXPECT_TRUE(properties()->selectServerPropertyByType(ServerPropertyType::Undefined).isNull());
    EXPECT_TRUE(properties()->selectServerPropertyByType(ServerPropertyType::fromInt(5)).isNull());
}

class UserSessionSnapshotDaoTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // Snapshots refer to their user by foreign key, so user 1 has to exist before a test
        // inserts one.
        m_storage->userDao()->insertOrReplaceUser(testUser(1, "one"));
    }

    UserSessionSnapshotDao* snapshots() const { return m_storage->userSessionSnapshotDao(); }

    // Everything but the session id and the user is fixed, so calling this twice with one id gives
    // equal content. Tests use that to build the expected properties anew instead of keeping the
    // inserted object.
    static UserSessionSnapshot snapshot(const QByteArray& id, qint64 userId = 1)
    {
        const UserSessionSnapshotProperties properties(
            ClientType::iOS, QStringLiteral("device"), QStringLiteral("voip"), QByteArray("key"), true);
        return UserSessionSnapshot(id, userId, properties, 123456);
    }
};

TEST_F(UserSessionSnapshotDaoTest, SessionIdIsStoredAsLowerCaseHexBlob)
{
    const QByteArray id("\x0a\xff", 2);
    snapshots()->insertUserSessionSnapshot(snapshot(id));
    endTurn();
    // Two bytes become four hex digits, 0a ff to "0aff". They are stored as a blob, hence the cast
    // to make them readable.
    EXPECT_EQ(raw("SELECT CAST(USER_SESSION_ID AS TEXT), typeof(USER_SESSION_ID), USER_ID, "
                  "LAST_ACCESSED_BY_CLIENT_UTC_MILLIS FROM USER_SESSION_SNAPSHOT"),
        QStringList { "0aff|blob|1|123456" });

    const QList<UserSessionSnapshot> read = snapshots()->selectAllUserSessionSnapshots();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.at(0).userSessionId(), id);
    EXPECT_EQ(read.at(0).userId(), 1);
    EXPECT_EQ(read.at(0).lastAccessedByClientUtcMillis(), 123456);
    EXPECT_EQ(read.at(0).properties().toByteArray(), snapshot(id).properties().toByteArray());

    // Session snapshots are inserted and never replaced, so a second one with the same id is an
    // error, unlike the insertOrReplace calls of the other DAOs here.
    EXPECT_THROW(snapshots()->insertUserSessionSnapshot(snapshot(id)), DataLayerException);
    // Differs from the stored id in the last byte only, which shows that the whole id is compared.
    snapshots()->deleteUserSessionSnapshotByUserSessionId(QByteArray("\x0a\xfe", 2));
    EXPECT_EQ(snapshots()->selectAllUserSessionSnapshots().size(), 1);
    snapshots()->deleteUserSessionSnapshotByUserSessionId(id);
    EXPECT_TRUE(snapshots()->selectAllUserSessionSnapshots().isEmpty());
}

// The damaged text may still be most of a live session's id: the line names the fault, not the text.
TEST_F(UserSessionSnapshotDaoTest, UnreadableStoredIdGivesAnEmptyIdAfterACriticalLineWithoutTheId)
{
    // Three characters cannot be a hex id, which has two per byte. The row is still returned with
    // its other fields, so one damaged id does not hide the snapshot or stop the reading.
    m_storage->daoContext()->execute("INSERT INTO USER_SESSION_SNAPSHOT VALUES ('abc', 1, x'', 5)");
    LogCapture log;
    const QList<UserSessionSnapshot> read = snapshots()->selectAllUserSessionSnapshots();
    ASSERT_EQ(read.size(), 1);
    EXPECT_TRUE(read.at(0).userSessionId().isEmpty());
    EXPECT_EQ(read.at(0).lastAccessedByClientUtcMillis(), 5);
    EXPECT_TRUE(log.texts(QtCriticalMsg)
                    .contains(QStringLiteral("Cannot parse userSessionIdHex: a malformed stored session id")))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(log.texts().join('\n').contains(QStringLiteral("abc"))) << log.texts().join('\n').toStdString();
}

TEST_F(UserSessionSnapshotDaoTest, SnapshotsNeedTheirUserAndAreDeletedTogether)
{
    // There is no user 2, so the insert is refused.
    EXPECT_THROW(snapshots()->insertUserSessionSnapshot(snapshot("s", 2)), DataLayerException);
    snapshots()->insertUserSessionSnapshot(snapshot("s1"));
    snapshots()->insertUserSessionSnapshot(snapshot("s2"));
    EXPECT_THROW(m_storage->userDao()->deleteUserByUserId(1), DataLayerException);
    snapshots()->deleteAllUserSessionSnapshots();
    EXPECT_TRUE(snapshots()->selectAllUserSessionSnapshots().isEmpty());
    // The same call threw while the snapshots existed. That it passes now shows they were what
    // held the user back.
    m_storage->userDao()->deleteUserByUserId(1);
}

} // namespace
