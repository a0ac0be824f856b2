/*
 * Tests how read timestamps of text messages are packed into local data items, and how such items
 * are read back and deleted. A call on the engine splits its message ids into slices of 100,
 * writes one item per slice and emits a created event for it. The tests compare the stored items
 * with the recorded events, which have to agree in number, order and data.
 */
#include "LocalDataItemEngine.h"
#include "EngineTestFixture.h"
#include "LocalDataItem.h"
#include "LocalDataItemCreatedEngineEvent.h"
#include "LocalDataItemDao.h"
#include "LocalDataItemDeletedEngineEvent.h"

#include <QSet>

#include <ostream>
#include <tuple>

namespace {

// The range is half-open: idRange(1001, 250) gives 1001 to 1250, and a count of 0 gives an empty
// list.
QList<qint64> idRange(qint64 first, qint64 count)
{
    QList<qint64> ids;
    for (qint64 id = first; id < first + count; ++id) {
        ids.append(id);
    }
    return ids;
}

class LocalDataItemEngineTest : public EngineTest {
protected:
    LocalDataItemEngine* items() const { return m_engine->localDataItemEngine(); }

    QList<LocalDataItem> readTimestampItems() const
    {
        return items()->localDataItemsByDataType(LocalDataItemDataType::TextMessagesReadTimestamps, -1);
    }
};

struct SliceCase {
    QList<qint64> textMessageIds;
    // Per item written: its first and last message id and its number of ids.
    QList<std::tuple<qint64, qint64, qsizetype>> items;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SliceCase; without it a failing case would be shown as raw bytes.
void PrintTo(const SliceCase& testCase, std::ostream* os)
{
    *os << "ids " << testCase.textMessageIds.size();
}

class LocalDataItemSliceTest : public LocalDataItemEngineTest, public ::testing::WithParamInterface<SliceCase> { };

TEST_P(LocalDataItemSliceTest, OneItemPerHundredIdsEachAnnouncedInOrder)
{
    items()->addTextMessagesReadTimestamps(GetParam().textMessageIds, 777);
    endTurn();

    const QList<LocalDataItem> stored = readTimestampItems();
    ASSERT_EQ(stored.size(), GetParam().items.size());
    ASSERT_EQ(m_events->count(), stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QMap<qint64, qint64> readTimestamps = stored.at(i).dataAsTextMessagesReadTimestamps();
        const auto [first, last, count] = GetParam().items.at(i);
        // Ids count from 1 because the database is fresh and nothing else has written an item.
        EXPECT_EQ(stored.at(i).localDataItemId(), i + 1);
        EXPECT_EQ(readTimestamps.size(), count);
        EXPECT_EQ(readTimestamps.firstKey(), first);
        EXPECT_EQ(readTimestamps.lastKey(), last);
        // Collapsing the values to a set shows that the whole slice got the one timestamp.
        EXPECT_EQ(QSet<qint64>(readTimestamps.cbegin(), readTimestamps.cend()), QSet<qint64> { 777 });
        const auto* event = m_events->at<LocalDataItemCreatedEngineEvent>(i);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->localDataItem().localDataItemId(), stored.at(i).localDataItemId());
        EXPECT_EQ(event->localDataItem().data(), stored.at(i).data());
    }
}

// No ids give no item and no event, 100 fill one item, and the 101st opens a second. The last case
// passes 103 ids: 9, 3, 9 and 100 to 196 make the first hundred, which is 99 distinct keys, and
// 197, 1 and 2 are left for the second item.
INSTANTIATE_TEST_SUITE_P(Cases, LocalDataItemSliceTest,
    ::testing::Values(SliceCase { {}, {} }, SliceCase { idRange(1, 100), { { 1, 100, 100 } } },
        SliceCase { idRange(1, 101), { { 1, 100, 100 }, { 101, 101, 1 } } },
        SliceCase { idRange(1001, 250), { { 1001, 1100, 100 }, { 1101, 1200, 100 }, { 1201, 1250, 50 } } },
        // A repeat within a slice is stored once; slices follow the given order, not the ids'.
        SliceCase { QList<qint64> { 9, 3, 9 } + idRange(100, 98) + QList<qint64> { 1, 2 },
            { { 3, 196, 99 }, { 1, 197, 3 } } }));

TEST_F(LocalDataItemEngineTest, EveryCallAddsItemsOfItsOwn)
{
    items()->addTextMessagesReadTimestamps({ 1, 2 }, 100);
    // Id 2 is in both calls and ends up in both items, with 100 and with 200: a later call neither
    // merges into an earlier item nor overwrites it.
    items()->addTextMessagesReadTimestamps({ 2, 3 }, 200);
    const QList<LocalDataItem> stored = readTimestampItems();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).dataAsTextMessagesReadTimestamps(), (QMap<qint64, qint64> { { 1, 100 }, { 2, 100 } }));
    EXPECT_EQ(stored.at(1).dataAsTextMessagesReadTimestamps(), (QMap<qint64, qint64> { { 2, 200 }, { 3, 200 } }));
    EXPECT_EQ(m_events->texts(),
        (QStringList { "LocalDataItemCreatedEngineEvent[m_localDataItem=LocalDataItem[m_dataType.name()="
                       "TextMessagesReadTimestamps, "
                       "textMessageIds={1,2}, readTimestamps={100,100}]]",
            "LocalDataItemCreatedEngineEvent[m_localDataItem=LocalDataItem[m_dataType.name()="
            "TextMessagesReadTimestamps, "
            "textMessageIds={2,3}, readTimestamps={200,200}]]" }));
}

TEST_F(LocalDataItemEngineTest, DeletionAnnouncesTheItemAsItWasStored)
{
    m_storage->localDataItemDao()->insertOrReplaceLocalDataItem(
        LocalDataItem(7, LocalDataItemDataType::Undefined, QByteArray("kept")));
    items()->deleteLocalDataItem(8);
    EXPECT_EQ(m_events->count(), 0);

    items()->deleteLocalDataItem(7);
    // The row is gone by now, so the id and data checked below have to come from the event itself.
    EXPECT_TRUE(m_storage->localDataItemDao()->selectLocalDataItemByLocalDataItemId(7).isNull());
    ASSERT_EQ(m_events->count(), 1);
    const auto* event = m_events->at<LocalDataItemDeletedEngineEvent>(0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->localDataItem().localDataItemId(), 7);
    EXPECT_EQ(event->localDataItem().data(), QByteArray("kept"));
    EXPECT_EQ(m_events->texts(),
        QStringList { "LocalDataItemDeletedEngineEvent[m_localDataItem=LocalDataItem[m_dataType.name()=Undefined]]" });
}

TEST_F(LocalDataItemEngineTest, ItemsByDataTypeHonourTheLimit)
{
    // 300 ids make three items, one more than the limit of 2 asked for below.
    items()->addTextMessagesReadTimestamps(idRange(1, 300), 5);
    EXPECT_EQ(items()->localDataItemsByDataType(LocalDataItemDataType::TextMessagesReadTimestamps, 2).size(), 2);
    EXPECT_TRUE(items()->localDataItemsByDataType(LocalDataItemDataType::Undefined, -1).isEmpty());
}

} // namespace
