/*
 * Wraps a copy of the new item in an event and renders it for logs. The item's own toString()
 * supplies the text, so its format is decided there.
 */
#include "LocalDataItemCreatedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

LocalDataItemCreatedEngineEvent::LocalDataItemCreatedEngineEvent(const LocalDataItem& localDataItem)
    : EngineEvent(EngineEventType::LocalDataItemCreated)
    , m_localDataItem(localDataItem)
{
}

QString LocalDataItemCreatedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(LocalDataItemCreatedEngineEvent))
        .add(QStringLiteral("m_localDataItem.toString()"), m_localDataItem.toString())
        .toString();
}
