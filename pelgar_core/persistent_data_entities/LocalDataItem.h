#pragma once

#include "LocalDataItemDataType.h"

#include <QByteArray>
#include <QMap>
#include <QString>

class TimeRange;

// A typed blob that the server keeps in its database for itself.
class LocalDataItem {
public:
    LocalDataItem() = default;
    LocalDataItem(qint64 localDataItemId, const LocalDataItemDataType& dataType, const QByteArray& data);

    bool isNull() const { return m_isNull; }
    qint64 localDataItemId() const { return m_localDataItemId; }
    LocalDataItemDataType dataType() const { return m_dataType; }
    QByteArray data() const { return m_data; }

    // Makes this a read-timestamps item holding the map (text message id -> read time);
    // the null state and the id stay as they are.
    void setDataAsTextMessagesReadTimestamps(const QMap<qint64, qint64>& readTimestamps);
    // An empty map, with one critical line, when the item holds no readable map. An id
    // written twice keeps its first time.
    QMap<qint64, qint64> dataAsTextMessagesReadTimestamps() const;

    // Makes this a pending-clearing item for the room's period; the null state and the id stay.
    void setDataAsPendingChatHistoryClearing(qint64 roomId, const TimeRange& period);
    // False, with one critical line, when the item holds no readable room and period.
    bool dataAsPendingChatHistoryClearing(qint64* roomId, TimeRange* period) const;

    // Neither the null state nor the id; the map only for a read-timestamps item.
    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_localDataItemId = 0;
    LocalDataItemDataType m_dataType = LocalDataItemDataType::Undefined;
    QByteArray m_data;
};
