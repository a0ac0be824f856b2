/*
 * Keeps local data items in the storage and announces their creation and deletion through
 * engineEvent. Read timestamps are packed in batches, several messages to an item, and a reader
 * gets the items back by data type.
 */
#include "LocalDataItemEngineImpl.h"

#include "EngineImpl.h"
#include "LocalDataItem.h"
#include "LocalDataItemCreatedEngineEvent.h"
#include "LocalDataItemDao.h"
#include "LocalDataItemDeletedEngineEvent.h"
#include "Storage.h"

#include <QMap>

namespace engine_impl {

LocalDataItemEngineImpl::LocalDataItemEngineImpl(Storage* storage, EngineImpl* engine)
    : LocalDataItemEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

void LocalDataItemEngineImpl::addTextMessagesReadTimestamps(const QList<qint64>& textMessageIds, qint64 readUtcMillis)
{
    // With 100 ids to an item, 250 ids give three items of 100, 100 and 50; an empty list gives
    // none.
    for (qsizetype first = 0; first < textMessageIds.size(); first += kTextMessageIdsPerItem) {
        QMap<qint64, qint64> readTimestamps;
        for (const qint64 textMessageId : textMessageIds.mid(first, kTextMessageIdsPerItem)) {
            // An id repeated within a batch is kept once, as the map key.
            readTimestamps.insert(textMessageId, readUtcMillis);
        }
        LocalDataItem item(m_storage->localDataItemDao()->nextLocalDataItemId(),
            LocalDataItemDataType::TextMessagesReadTimestamps, QByteArray());
        item.setDataAsTextMessagesReadTimestamps(readTimestamps);
        m_storage->localDataItemDao()->insertOrReplaceLocalDataItem(item);
        emit engineEvent(LocalDataItemCreatedEngineEvent(item));
    }
}

QList<LocalDataItem> LocalDataItemEngineImpl::localDataItemsByDataType(const LocalDataItemDataType& dataType, int limit)
{
    return m_storage->localDataItemDao()->selectLocalDataItemsByDataType(dataType, limit);
}

void LocalDataItemEngineImpl::deleteLocalDataItem(qint64 localDataItemId)
{
    // Read before the deletion because the event carries the whole item; an unknown id is passed
    // over without a log line or an event.
    const LocalDataItem item = m_storage->localDataItemDao()->selectLocalDataItemByLocalDataItemId(localDataItemId);
    if (item.isNull()) {
        return;
    }
    m_storage->localDataItemDao()->deleteLocalDataItemByLocalDataItemId(localDataItemId);
    emit engineEvent(LocalDataItemDeletedEngineEvent(item));
}

} // namespace engine_impl
