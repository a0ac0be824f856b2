/*
 * Wraps a copy of the removed item in an event and renders it for logs. The copy keeps the item's
 * content available to listeners after its deletion.
 */
#include "LocalDataItemDeletedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

LocalDataItemDeletedEngineEvent::LocalDataItemDeletedEngineEvent(const LocalDataItem& localDataItem)
    : EngineEvent(EngineEventType::LocalDataItemDeleted)
    , m_localDataItem(localDataItem)
{
}

QString LocalDataItemDeletedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(LocalDataItemDeletedEngineEvent))
        .add(QStringLiteral("m_localDataItem.toString()"), m_localDataItem.toString())
        .toString();
}
