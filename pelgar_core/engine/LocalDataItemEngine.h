#pragma once

#include <QList>
#include <QObject>

class LocalDataItem;
class LocalDataItemDataType;

// The server's own data items, above all the times at which text messages were read.
class LocalDataItemEngine : public QObject {
public:
    explicit LocalDataItemEngine(QObject* parent);

    // One new item per 100 ids, every id with the one read time.
    virtual void addTextMessagesReadTimestamps(const QList<qint64>& textMessageIds, qint64 readUtcMillis) = 0;
    // Ascending id; limit -1 for all of them.
    virtual QList<LocalDataItem> localDataItemsByDataType(const LocalDataItemDataType& dataType, int limit) = 0;
    virtual void deleteLocalDataItem(qint64 localDataItemId) = 0;
};
