/*
 * Exercises the storage cache's containers apart from a database: the tests hand them loader
 * functions or an in-memory user table, several of which count their calls or can be told to
 * throw. A test reads through a container, writes to it or tells it of a write, then compares what
 * is held and often how many loads that took. The load counts matter as much as the values, since
 * a right answer reached by an extra load means something was not kept. A recurring rule is that a
 * failed load leaves nothing half done and a later read tries again.
 */
#include "AttachmentUploadTask.h"
#include "DataLayerException.h"
#include "EntityIdRange.h"
#include "EntityPageList.h"
#include "TestPrinters.h"
#include "TextMessage.h"
#include "TextMessageSet.h"
#include "User.h"
#include "UserDao.h"
#include "UserSet.h"
#include "storage_cache/AttachmentTransferTaskMap.h"
#include "storage_cache/EntityIdToLastModifiedCache.h"
#include "storage_cache/LruCache.h"
#include "storage_cache/SummaryChecksumCache.h"
#include "storage_cache/UserCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using storage_cache_impl::EntityIdToLastModifiedCache;
using storage_cache_impl::LruCache;
using MessageLru = LruCache<TextMessage, TextMessageSet, &TextMessage::textMessageId>;

// Sender, parent, type and creation time are fixed, so two messages from here differ only in id,
// room, last modified time and the text made from the id, "m5" for id 5. The tests without times
// leave the last one at 0.
TextMessage messageInRoom(qint64 textMessageId, qint64 roomId, qint64 lastModified = 0)
{
    return TextMessage(textMessageId, 1, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
        QStringLiteral("m%1").arg(textMessageId), TextMessageProperties(), 1, lastModified);
}

// Ids above 100 have no row; every load is counted, and one can be made to fail.
class CountingLoader {
public:
    TextMessage operator()(qint64 id)
    {
        // Counted before the throw and before the id is looked at, so failed loads and loads of
        // missing rows show in m_loads too.
        ++m_loads;
        if (m_failing) {
            throw DataLayerException(QStringLiteral("test"), QStringLiteral("load failed"));
        }
        return id > 100 ? TextMessage() : messageInRoom(id, 7);
    }

    int m_loads = 0;
    bool m_failing = false;
};

// Asks through contains() and never value(), which could load a missing id and push out another
// while the test is only looking. The answer keeps the order of the candidates, so expected lists
// must be written in that order, not in order of use.
QList<qint64> heldIds(const MessageLru& lru, const QList<qint64>& candidates)
{
    QList<qint64> held;
    for (const qint64 id : candidates) {
        if (lru.contains(id)) {
            held.append(id);
        }
    }
    return held;
}

TEST(LruCacheTest, KeepsTheMostRecentlyUsedEntriesUpToItsCapacity)
{
    struct Case {
        QList<qint64> reads;
        QList<qint64> held;
    };
    // With room for two, the reads 1, 2, 1, 3 keep 1 and 3: the second read of 1 makes it newer
    // than 2, so 2 goes when 3 arrives. Without the refresh the result would be 2 and 3. Reading 3
    // three times takes one place, not three.
    const QList<Case> cases { { { 1, 2, 3 }, { 2, 3 } }, { { 1, 2, 1, 3 }, { 1, 3 } }, { { 3, 3, 3 }, { 3 } } };
    for (const Case& c : cases) {
        CountingLoader loader;
        // The lambda refers to the test's own loader. Handing over the object itself could leave
        // the cache with a copy, whose count and failure switch the test would not reach.
        MessageLru lru([&loader](qint64 id) { return loader(id); }, 2);
        for (const qint64 id : c.reads) {
            EXPECT_EQ(lru.value(id).textMessageId(), id);
        }
        EXPECT_EQ(heldIds(lru, { 1, 2, 3 }), c.held);
        EXPECT_EQ(lru.size(), c.held.size());
    }
}

// Messages as long as their authors like: the least recently used go once their weight passes
// the bound, however few they are; one heavier than the bound alone is read but not kept.
TEST(LruCacheTest, KeepsNoMoreThanItsWeightBound)
{
    struct Case {
        QList<qint64> reads;
        QList<qint64> held;
    };
    // Message n weighs n * 10; the bound is 50 over at most 10 entries.
    const QList<Case> cases {
        { { 1, 2 }, { 1, 2 } },
        { { 1, 2, 3 }, { 2, 3 } },
        { { 1, 2, 1, 3 }, { 1, 3 } },
        { { 1, 2, 3, 4 }, { 4 } },
        { { 1, 6 }, {} },
    };
    // Traced for the reads 1, 2, 3, 4: after 3 the weight is 10 + 20 + 30 = 60, so 1 goes and 50
    // just fits; 4 brings it to 90, and both 2 and 3 must go before 40 fits. In the last case 6
    // weighs 60 alone, and the expected result is an empty cache: reading it costs the held 1 its
    // place as well.
    for (const Case& c : cases) {
        CountingLoader loader;
        // No case reads more than four entries, so the capacity of 10 is never reached and
        // whatever is dropped goes because of weight.
        MessageLru lru([&loader](qint64 id) { return loader(id); }, 10,
            [](const TextMessage& message) { return message.textMessageId() * 10; }, 50);
        for (const qint64 id : c.reads) {
            EXPECT_EQ(lru.value(id).textMessageId(), id);
        }
        EXPECT_EQ(heldIds(lru, { 1, 2, 3, 4, 5, 6 }), c.held);
        // Summed from the expected ids rather than from the cache, so a total that drifts from the
        // entries held is noticed.
        qint64 weight = 0;
        for (const qint64 id : c.held) {
            weight += id * 10;
        }
        EXPECT_EQ(lru.weight(), weight);
        // For the case that holds nothing, value(0, 0) gives id 0. Removing an id that is not held
        // must then leave the weight at 0; otherwise the first held entry must take exactly its
        // own weight with it.
        lru.remove(c.held.value(0, 0));
        EXPECT_EQ(lru.weight(), weight - c.held.value(0, 0) * 10);
        lru.clear();
        EXPECT_EQ(lru.weight(), 0);
    }
}

TEST(LruCacheTest, HitsCostNoLoadAndMissingRowsAreAskedAgain)
{
    CountingLoader loader;
    MessageLru lru([&loader](qint64 id) { return loader(id); });
    EXPECT_EQ(lru.capacity(), 1024);
    // Two reads of 5 cost one load. The two reads of 200 cost one each, giving 3 in all, because a
    // null answer is not kept: a row created later would otherwise stay invisible. Only 5 is held
    // afterwards.
    lru.value(5);
    lru.value(5);
    EXPECT_EQ(loader.m_loads, 1);
    EXPECT_TRUE(lru.value(200).isNull());
    EXPECT_TRUE(lru.value(200).isNull());
    EXPECT_EQ(loader.m_loads, 3);
    EXPECT_EQ(lru.size(), 1);

    // Listed order, repeats and missing ids: the found ones, by id.
    const TextMessageSet found = lru.valuesByIds({ 5, 3, 5, 109 });
    // The two lines below index into the list, so a wrong size has to end the test here instead of
    // reading out of range.
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.list().at(0).textMessageId(), 3);
    EXPECT_EQ(found.list().at(1).textMessageId(), 5);

    // Id 42 is not held, so removing it does nothing. The lookup above left 3 and 5 in the cache,
    // and invalidate() must drop both of the messages it is given for the size to reach 0.
    lru.remove(42);
    lru.invalidate(messageInRoom(3, 7), messageInRoom(5, 7));
    EXPECT_EQ(lru.size(), 0);
}

TEST(LruCacheTest, AFailedLoadLeavesItAsItWasAndClearKeepsTheAgeCounter)
{
    CountingLoader loader;
    MessageLru lru([&loader](qint64 id) { return loader(id); }, 2);
    lru.value(1);
    lru.value(2);
    loader.m_failing = true;
    // The cache is full, so keeping 3 would mean dropping 1. The throw must come before anything
    // is dropped, or a passing database error would shrink the cache.
    EXPECT_THROW(lru.value(3), DataLayerException);
    EXPECT_EQ(heldIds(lru, { 1, 2, 3 }), (QList<qint64> { 1, 2 }));
    // Still 1 is the oldest: a later miss pushes it out.
    loader.m_failing = false;
    lru.value(4);
    EXPECT_EQ(heldIds(lru, { 1, 2, 4 }), (QList<qint64> { 2, 4 }));

    // The counter is read through the class, not through this object, so other tests may have
    // moved it already; only differences from this reading can be checked. Clearing must not turn
    // it back, and the one load after it uses up exactly one number.
    const qint64 counter = MessageLru::nextAgeId();
    lru.clear();
    EXPECT_EQ(lru.size(), 0);
    EXPECT_EQ(MessageLru::nextAgeId(), counter);
    lru.value(1);
    EXPECT_EQ(MessageLru::nextAgeId(), counter + 1);
}

TEST(EntityIdToLastModifiedCacheTest, WritesKeepHeldRoomsCurrentAndLeaveOtherRoomsUnloaded)
{
    // The writes below are told to the cache but not made in this table. Room 1 can therefore only
    // reach its expected content through the callbacks; a reload would bring back the old row 10
    // and also show in the load count.
    QHash<qint64, EntityIdToLastModifiedMap> table { { 1, { { 10, 100 } } }, { 2, { { 20, 200 } } } };
    int loads = 0;
    EntityIdToLastModifiedCache<TextMessage, &TextMessage::textMessageId> cache([&](qint64 roomId) {
        ++loads;
        return table.value(roomId);
    });
    EXPECT_EQ(cache.copy(1), (EntityIdToLastModifiedMap { { 10, 100 } }));
    // Room 1 was read above and takes the new row. Room 2 was not, and must stay absent: an entry
    // made from message 21 alone would pass for the whole room and hide message 20.
    cache.onInserted(messageInRoom(11, 1, 110));
    cache.onInserted(messageInRoom(21, 2, 210));
    EXPECT_FALSE(cache.contains(2));
    // Moved from the held room 1 to room 2, which stays unloaded.
    cache.onUpdated(messageInRoom(10, 2, 150), messageInRoom(10, 1, 100));
    EXPECT_EQ(cache.copy(1), (EntityIdToLastModifiedMap { { 11, 110 } }));
    EXPECT_FALSE(cache.contains(2));
    // The message passed here has time 0 while 110 is held, so the entry has to go by id alone.
    // Room 1 is then empty but still held, which the counts below confirm: an empty room must not
    // be mistaken for an unread one and loaded again.
    cache.onDeleted(messageInRoom(11, 1));
    EXPECT_EQ(cache.subMap(1, EntityIdRange(0, 100)), EntityIdToLastModifiedMap());
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(cache.size(), 1);
}

TEST(EntityIdToLastModifiedCacheTest, AFailedLoadIsTriedAgainAtTheNextRead)
{
    bool failing = true;
    EntityIdToLastModifiedCache<TextMessage, &TextMessage::textMessageId> cache([&](qint64) {
        if (failing) {
            throw DataLayerException(QStringLiteral("test"), QStringLiteral("load failed"));
        }
        return EntityIdToLastModifiedMap { { 1, 2 } };
    });
    // The failure must not leave an empty map behind for room 5, since later reads would take that
    // for a room without messages.
    EXPECT_THROW(cache.copy(5), DataLayerException);
    EXPECT_FALSE(cache.contains(5));
    failing = false;
    EXPECT_EQ(cache.copy(5), (EntityIdToLastModifiedMap { { 1, 2 } }));
}

// A room read a step at a time, newest entries first, while it is written: the writes that
// land in the part read so far are kept there, those below it are met in the table later, and
// the room ends up held exactly as the table has it.
TEST(EntityIdToLastModifiedCacheTest, ARoomLoadedInStepsMeetsTheWritesMadeMeanwhile)
{
    QHash<qint64, EntityIdToLastModifiedMap> table { { 1, { { 2, 20 }, { 4, 40 }, { 6, 60 }, { 8, 80 }, { 10, 100 } } },
        { 2, { { 3, 30 } } } };
    QList<qint64> belowIds;
    int wholeLoads = 0;
    using Cache = EntityIdToLastModifiedCache<TextMessage, &TextMessage::textMessageId>;
    // The first loader reads a whole room, the second at most limit rows below a given id.
    // Recording each belowId shows where every step began.
    Cache cache(
        [&](qint64 roomId) {
            ++wholeLoads;
            return table.value(roomId);
        },
        [&](qint64 roomId, qint64 belowId, int limit) {
            belowIds.append(belowId);
            EntityIdToLastModifiedMap step;
            const EntityIdToLastModifiedMap& room = table[roomId];
            // The bound is exclusive: lowerBound() finds the first id not below belowId, and
            // stepping back before reading passes over it. With 2, 6, 7, 10, 12 in the table,
            // belowId 8 and limit 2, it starts at 10 and takes 7, then 6.
            for (auto it = room.lowerBound(belowId); it != room.cbegin() && step.size() < limit;) {
                --it;
                step.insert(it.key(), it.value());
            }
            return step;
        });
    // Changes the table first and tells the cache second, so that a row is already in the table,
    // or gone from it, when the cache hears of it.
    auto write = [&](const TextMessage& message, bool isInsert) {
        if (isInsert) {
            table[message.roomId()].insert(message.textMessageId(), message.lastModifiedUtcMillis());
            cache.onInserted(message);
        } else {
            table[message.roomId()].remove(message.textMessageId());
            cache.onDeleted(message);
        }
    };

    EXPECT_FALSE(cache.loadStep(1, 2)); // 10 and 8
    EXPECT_FALSE(cache.contains(1));
    write(messageInRoom(12, 1, 120), true); // above what was read
    write(messageInRoom(7, 1, 70), true); // below it
    write(messageInRoom(8, 1), false); // in it
    write(messageInRoom(4, 1), false); // below it
    cache.onUpdated(messageInRoom(10, 1, 101), messageInRoom(10, 1, 100));
    table[1].insert(10, 101);
    EXPECT_FALSE(cache.loadStep(1, 2)); // 7 and 6
    // Below 6 only 2 is left, as 4 was deleted before it was reached. One row for a limit of two
    // means the bottom of the room, which is how a step knows that it was the last.
    EXPECT_TRUE(cache.loadStep(1, 2)); // 2, fewer than asked
    EXPECT_TRUE(cache.contains(1));
    // The first step starts from the largest possible id, the next ones from the lowest id read
    // before. The second still starts at 8 although that row has been deleted: the border is where
    // reading stopped, not the lowest entry left.
    EXPECT_EQ(belowIds, (QList<qint64> { std::numeric_limits<qint64>::max(), 8, 6 }));
    EXPECT_EQ(cache.copy(1), table.value(1));
    // Held now: no more reading.
    EXPECT_TRUE(cache.loadStep(1, 2));
    EXPECT_EQ(belowIds.size(), 3);
    EXPECT_EQ(wholeLoads, 0);

    // A whole read of a room half read replaces what the steps had; a clear drops both.
    EXPECT_TRUE(cache.loadStep(2, 1) == false);
    // Room 2 has a single row, but the step above asked for one and got one, so it could not tell
    // that the room was finished. This read therefore still needs the whole loader.
    EXPECT_EQ(cache.copy(2), table.value(2));
    EXPECT_EQ(wholeLoads, 1);
    cache.clear();
    EXPECT_FALSE(cache.loadStep(1, 3));
    write(messageInRoom(11, 1, 110), true);
    // The step above took 12, 10 and 7, and 11 then landed among them. One more step finds 6 and
    // 2, fewer than three, and ends the loop.
    while (!cache.loadStep(1, 3)) { }
    EXPECT_EQ(cache.copy(1), table.value(1));
    EXPECT_EQ(wholeLoads, 1);
}

// Without a step loader a step reads the whole room.
TEST(EntityIdToLastModifiedCacheTest, WithoutAStepLoaderAStepReadsTheWholeRoom)
{
    EntityIdToLastModifiedCache<TextMessage, &TextMessage::textMessageId> cache([](qint64) {
        return EntityIdToLastModifiedMap { { 1, 2 }, { 3, 4 } };
    });
    // The limit of 1 is below the two rows, yet the step reports the room as held: the whole
    // loader takes no limit.
    EXPECT_TRUE(cache.loadStep(5, 1));
    EXPECT_TRUE(cache.contains(5));
}

TEST(SummaryChecksumCacheTest, HoldsAFewPageSizesPerRoomAndStartsOverBeyondThem)
{
    const EntityIdToLastModifiedMap map { { 1, 10 }, { 2, 20 }, { 3, 30 } };
    int loads = 0;
    storage_cache_impl::SummaryChecksumCache cache([&](qint64) {
        ++loads;
        return map;
    });
    // Taken from the class, so the test follows when the constant changes. The first loop fills
    // the room to that number of page sizes, the second must find them all without another load.
    const int held = int(storage_cache_impl::SummaryChecksumCache::kMaxPageSizesPerRoom);
    for (int pageSize = 1; pageSize <= held; ++pageSize) {
        cache.summaryChecksum(7, pageSize);
    }
    for (int pageSize = 1; pageSize <= held; ++pageSize) {
        EXPECT_EQ(cache.summaryChecksum(7, pageSize), map.toEntityPageList(pageSize).checksum());
    }
    EXPECT_EQ(loads, held);
    // One size more, and the room holds that one alone.
    EXPECT_EQ(cache.summaryChecksum(7, held + 1), map.toEntityPageList(held + 1).checksum());
    EXPECT_EQ(cache.hash().value(7).keys(), QList<qint64> { held + 1 });
    // Size 1 went when the room started over, so it costs a load again: one for each held size,
    // one for the extra size and one here, held + 2 in all.
    EXPECT_EQ(cache.summaryChecksum(7, 1), map.toEntityPageList(1).checksum());
    EXPECT_EQ(loads, held + 2);
}

TEST(AttachmentTransferTaskMapTest, AFailedFirstLoadKeepsNothingAndTasksComeInAttachmentIdOrder)
{
    bool failing = true;
    int loads = 0;
    storage_cache_impl::AttachmentTransferTaskMap<AttachmentUploadTask> tasks([&] {
        ++loads;
        if (failing) {
            throw DataLayerException(QStringLiteral("test"), QStringLiteral("load failed"));
        }
        // Listed with 9 before 4, so that the ascending order expected from values() cannot come
        // from the loader.
        return QList<AttachmentUploadTask> { AttachmentUploadTask(
                                                 9, QStringLiteral("/a"), AttachmentUploadTaskState::Active),
            AttachmentUploadTask(4, QStringLiteral("/b"), AttachmentUploadTaskState::Paused) };
    });
    EXPECT_THROW(tasks.value(4), DataLayerException);
    EXPECT_EQ(tasks.toString(QStringLiteral("Tasks")), QStringLiteral("Tasks[0]"));
    failing = false;
    // The first use after the failed load is a write. Together with the read after it, it may
    // cause one load only, and the row loaded for 4 with path "/b" must not replace the "/c" put
    // here.
    tasks.put(AttachmentUploadTask(4, QStringLiteral("/c"), AttachmentUploadTaskState::Active));
    tasks.value(1);
    EXPECT_EQ(loads, 2);
    const QList<AttachmentUploadTask> all = tasks.values();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).attachmentId(), 4);
    EXPECT_EQ(all.at(0).filePathName(), QStringLiteral("/c"));
    EXPECT_EQ(all.at(1).attachmentId(), 9);
    EXPECT_TRUE(tasks.value(1).isNull());
}

// A user table in memory whose select-all can fail.
class FakeUserDao : public UserDao {
public:
    qint64 nextUserId() override { return 99; }
    void insertOrReplaceUser(const User& user) override { m_users.insert(user); }
    void deleteUserByUserId(qint64 userId) override { m_users.remove(userId); }
    User selectUserByUserId(qint64 userId) override { return m_users.value(userId); }
    // Answers null for every name, so a user found by name in these tests can only come from what
    // the cache built out of selectAllUsers().
    User selectUserByUserName(const QString&) override { return User(); }
    UserSet selectAllUsers() override
    {
        // Raised before the throw, so the expected counts include the failed attempts.
        ++m_selectAllCount;
        if (m_failing) {
            throw DataLayerException(QStringLiteral("test"), QStringLiteral("select failed"));
        }
        return m_users;
    }
    UserSet selectUsersByIsAdmin(bool isAdmin) override { return m_users.filteredByIsAdmin(isAdmin); }
    UserSet searchUsers(const QString& text, int maxCount) override { return m_users.search(text, maxCount); }

    UserSet m_users;
    bool m_failing = false;
    int m_selectAllCount = 0;
};

// User names are the subject of these tests; the fixed values keep the other fields from making a
// difference.
User namedUser(qint64 userId, const QString& userName, bool isAdmin = false)
{
    return User(userId, userName, QStringLiteral("h"), UserStatus::Active, isAdmin, UserProperties(), 1, 2);
}

TEST(UserCacheTest, AFailedFirstLoadKeepsNothingAndNamesFollowRenamesAndDeletes)
{
    FakeUserDao dao;
    dao.m_users.insert(namedUser(1, QStringLiteral("ann")));
    dao.m_users.insert(namedUser(2, QStringLiteral("bob"), true));
    storage_cache_impl::UserCache cache(&dao);
    dao.m_failing = true;
    EXPECT_THROW(cache.selectUserByUserId(1), DataLayerException);
    EXPECT_EQ(cache.toString(), QStringLiteral("UserCache[0]"));
    dao.m_failing = false;
    EXPECT_EQ(cache.selectUserByUserName(QStringLiteral("ann")).userId(), 1);
    // Names are matched with their case here, unlike in searchUsers(), where "AN" finds "ann".
    EXPECT_TRUE(cache.selectUserByUserName(QStringLiteral("Ann")).isNull());

    // A rename has to remove the old name as well as add the new one, or "ann" would go on leading
    // to user 1.
    cache.insertOrReplaceUser(namedUser(1, QStringLiteral("anna")));
    EXPECT_TRUE(cache.selectUserByUserName(QStringLiteral("ann")).isNull());
    EXPECT_EQ(cache.selectUserByUserName(QStringLiteral("anna")).userId(), 1);
    EXPECT_EQ(cache.selectUsersByIsAdmin(true).userIds(), QList<qint64> { 2 });
    cache.deleteUserByUserId(2);
    EXPECT_TRUE(cache.selectUserByUserId(2).isNull());
    EXPECT_TRUE(cache.selectUserByUserName(QStringLiteral("bob")).isNull());
    EXPECT_EQ(cache.toString(), QStringLiteral("UserCache[1]"));
    // One failed load and one that worked. The lookups that found nothing and the writes since
    // then were all served from memory.
    EXPECT_EQ(dao.m_selectAllCount, 2);

    // A write whose load fails keeps nothing; the next read loads the table, write included.
    dao.m_failing = true;
    cache.clear();
    // The fake table stores the row even while its select-all fails, so the write has happened
    // although the caller gets an exception. Were the cache to hold user 3 alone after this, users
    // like 1 would seem to be gone.
    EXPECT_THROW(cache.insertOrReplaceUser(namedUser(3, QStringLiteral("cy"))), DataLayerException);
    dao.m_failing = false;
    EXPECT_EQ(cache.selectAllUsers().userIds(), (QList<qint64> { 1, 3 }));
}

// The administrators are kept beside all users: each write moves a user in or out of them.
TEST(UserCacheTest, SearchFollowsEveryWrite)
{
    FakeUserDao dao;
    dao.m_users.insert(namedUser(1, QStringLiteral("ann")));
    dao.m_users.insert(namedUser(2, QStringLiteral("bob")));
    storage_cache_impl::UserCache cache(&dao);
    // The search ignores case and matches inside a name, so "AN" finds "joanne". The limit of 5 is
    // above the number of users and never cuts the answer short.
    const auto found = [&cache] { return cache.searchUsers(QStringLiteral("AN"), 5).userIds(); };
    EXPECT_EQ(found(), QList<qint64> { 1 });
    cache.insertOrReplaceUser(namedUser(3, QStringLiteral("joanne")));
    EXPECT_EQ(found(), (QList<qint64> { 1, 3 }));
    cache.insertOrReplaceUser(namedUser(1, QStringLiteral("zed")));
    EXPECT_EQ(found(), QList<qint64> { 3 });
    cache.deleteUserByUserId(3);
    EXPECT_TRUE(found().isEmpty());
    cache.insertOrReplaceUser(namedUser(2, QStringLiteral("ANDY")));
    EXPECT_EQ(found(), QList<qint64> { 2 });
}

TEST(UserCacheTest, AdministratorsFollowEveryWrite)
{
    FakeUserDao dao;
    dao.m_users.insert(namedUser(4, QStringLiteral("dee"), true));
    storage_cache_impl::UserCache cache(&dao);
    // The steps run in order on one cache, so each expectation builds on the writes before it;
    // moving or adding a step changes the lists after it. The name is shown when a check in that
    // step fails.
    struct Step {
        const char* name;
        std::function<void()> write;
        QList<qint64> administrators;
        QList<qint64> others;
    };
    const Step steps[] = {
        { "loaded", [] {}, { 4 }, {} },
        { "new administrator", [&] { cache.insertOrReplaceUser(namedUser(2, QStringLiteral("bo"), true)); }, { 2, 4 },
            {} },
        { "new user", [&] { cache.insertOrReplaceUser(namedUser(3, QStringLiteral("cy"))); }, { 2, 4 }, { 3 } },
        { "demoted", [&] { cache.insertOrReplaceUser(namedUser(4, QStringLiteral("dee"))); }, { 2 }, { 3, 4 } },
        { "promoted", [&] { cache.insertOrReplaceUser(namedUser(3, QStringLiteral("cy"), true)); }, { 2, 3 }, { 4 } },
        { "administrator renamed", [&] { cache.insertOrReplaceUser(namedUser(3, QStringLiteral("cyd"), true)); },
            { 2, 3 }, { 4 } },
        { "administrator deleted", [&] { cache.deleteUserByUserId(2); }, { 3 }, { 4 } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.write();
        EXPECT_EQ(cache.selectUsersByIsAdmin(true).userIds(), step.administrators);
        EXPECT_EQ(cache.selectUsersByIsAdmin(false).userIds(), step.others);
    }
    // The ids alone would not reveal a stale copy of user 3 among the administrators; the name
    // does.
    EXPECT_EQ(cache.selectUsersByIsAdmin(true).value(3).userName(), QStringLiteral("cyd"));
}

} // namespace
