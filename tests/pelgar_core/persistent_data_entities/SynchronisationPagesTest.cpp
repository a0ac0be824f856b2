/*
 * Checks the map from entity ids to modification times, the id ranges that cut parts out of it,
 * and the pages with checksums into which it is divided. A map is split into pages of consecutive
 * entries, each page has its first and last id and a checksum, and the page list has a checksum of
 * its own. The expected checksums are fixed digests, so a change in what is hashed, or in which
 * order, makes the tests fail. A changed time must show in its own page and in the list but in no
 * other page.
 */
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "EntityPageList.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

EntityIdToLastModifiedMap fiveEntries()
{
    return EntityIdToLastModifiedMap { { 1, 10 }, { 2, 20 }, { 3, 30 }, { 4, 40 }, { 5, 50 } };
}

TEST(EntityIdRangeTest, ContainsBothEndsAndPrints)
{
    // Both ends belong to the range: 5 and 9 are inside, 4 and 10 outside.
    const EntityIdRange range(5, 9);
    for (const qint64 id : { 5, 7, 9 }) {
        EXPECT_TRUE(range.contains(id)) << id;
    }
    for (const qint64 id : { 4, 10 }) {
        EXPECT_FALSE(range.contains(id)) << id;
    }
    EXPECT_FALSE(range.isNull());
    // The null range contains 0 but not 1, as the range 0..0 would, and still it does not equal
    // EntityIdRange(0, 0). Use isNull to tell them apart.
    EXPECT_TRUE(EntityIdRange().contains(0));
    EXPECT_FALSE(EntityIdRange().contains(1));
    EXPECT_EQ(range.toString(), QStringLiteral("EntityIdRange[5..9]"));
    EXPECT_EQ(EntityIdRange().toString(), QStringLiteral("EntityIdRange[Null]"));
    EXPECT_EQ(range, EntityIdRange(5, 9));
    EXPECT_FALSE(EntityIdRange(0, 0) == EntityIdRange());
}

TEST(EntityIdToLastModifiedMapTest, SubMapAndIds)
{
    const EntityIdToLastModifiedMap map { { 1, 100 }, { 5, 500 }, { 7, 700 }, { 12, 1200 } };
    // The bounds need not be keys of the map: 5 is one and 9 is not, and the entries 5 and 7 are
    // returned.
    EXPECT_EQ(map.subMap(EntityIdRange(5, 9)), (EntityIdToLastModifiedMap { { 5, 500 }, { 7, 700 } }));
    // A range whose first id is greater than its last selects nothing; it is neither swapped nor
    // an error.
    EXPECT_TRUE(map.subMap(EntityIdRange(9, 5)).isEmpty());
    EXPECT_EQ(map.subMap(EntityIdRange(-100, 100)), map);
    EXPECT_TRUE(EntityIdToLastModifiedMap().subMap(EntityIdRange(1, 2)).isEmpty());
    EXPECT_EQ(map.entityIds().list(), (QList<qint64> { 1, 5, 7, 12 }));
    // The text lists entries by ascending id, whatever order they were given in.
    const EntityIdToLastModifiedMap unordered { { 9, 2500 }, { 4, 1000 } };
    EXPECT_EQ(unordered.toString(), QStringLiteral("EntityIdToLastModifiedMap[4:1000, 9:2500]"));
    EXPECT_EQ(EntityIdToLastModifiedMap().toString(), QStringLiteral("EntityIdToLastModifiedMap[]"));
}

TEST(EntityPageTest, PageChecksumIsSha1OfLittleEndianFields)
{
    const EntityIdToLastModifiedMap one { { 1, 2 } };
    const EntityPageList pages = one.toEntityPageList(100);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first().firstEntityId(), 1);
    EXPECT_EQ(pages.first().lastEntityId(), 1);
    EXPECT_EQ(pages.first().checksum(), hex("bfc7e924eea68b337b7599cc5e3dcbda910e662d"));

    // Negative numbers hash as their two's complement bytes.
    const EntityIdToLastModifiedMap negative { { -1, -1 } };
    EXPECT_EQ(negative.toEntityPageList(1).first().checksum(), hex("52e0e9d4f46c97ca5bcb0708d18633698d60fa5f"));
}

TEST(EntityPageTest, PageSizes)
{
    // Five entries in pages of 2 give two full pages and a last one with the single id 5. Sizes of
    // 0 and -3 behave as 1, so a bad size still gives usable pages, and a size of 5 or more gives
    // one page.
    const struct {
        qint32 pageSize;
        QList<QPair<qint64, qint64>> expected;
    } cases[] = {
        { 2, { { 1, 2 }, { 3, 4 }, { 5, 5 } } },
        { 1, { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 } } },
        { 0, { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 } } },
        { -3, { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 } } },
        { 5, { { 1, 5 } } },
        { 10, { { 1, 5 } } },
    };
    for (const auto& c : cases) {
        QList<QPair<qint64, qint64>> ranges;
        for (const EntityPage& page : fiveEntries().toEntityPageList(c.pageSize)) {
            ranges.append({ page.firstEntityId(), page.lastEntityId() });
            // A SHA-1 digest has 20 raw bytes; the tests with fixed digests write it as 40 hex
            // digits.
            EXPECT_EQ(page.checksum().size(), 20);
        }
        EXPECT_EQ(ranges, c.expected) << c.pageSize;
    }
    EXPECT_TRUE(EntityIdToLastModifiedMap().toEntityPageList(10).isEmpty());
}

TEST(EntityPageTest, ListChecksumAndTextForm)
{
    const EntityIdToLastModifiedMap map { { 1, 10 }, { 2, 20 }, { 3, 30 } };
    const EntityPageList pages = map.toEntityPageList(2);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages.at(0).checksum(), hex("a0b202b1425a7ff74c64960ae3bbaa5503399c9f"));
    EXPECT_EQ(pages.at(1).checksum(), hex("3cb4cf495833353977cf001bbd935c3c1c5cb5e4"));
    EXPECT_EQ(pages.checksum(), hex("77fdc9f57717bf6b7977a2df009ee89669eb306d"));
    // An empty list has a checksum too, the SHA-1 of no input, instead of empty bytes.
    EXPECT_EQ(EntityPageList().checksum(), hex("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    EXPECT_EQ(pages.toString(),
        QStringLiteral("EntityPageList[{1-2:a0b202b1425a7ff74c64960ae3bbaa5503399c9f}, "
                       "{3-3:3cb4cf495833353977cf001bbd935c3c1c5cb5e4}]"));

    // A changed time changes its own page and the list checksum only.
    EntityIdToLastModifiedMap changed = map;
    // Entry 3 is alone on the second page, so the first page must keep its checksum.
    changed[3] = 31;
    const EntityPageList changedPages = changed.toEntityPageList(2);
    EXPECT_EQ(changedPages.at(0).checksum(), pages.at(0).checksum());
    EXPECT_NE(changedPages.at(1).checksum(), pages.at(1).checksum());
    EXPECT_NE(changedPages.checksum(), pages.checksum());
}

} // namespace
