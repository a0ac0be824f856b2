/*
 * Carries the whole item, not just its id, so a listener need not read it back.
 */
#pragma once

#include "EngineEvent.h"
#include "LocalDataItem.h"

// A new local data item.
class LocalDataItemCreatedEngineEvent : public EngineEvent {
public:
    explicit LocalDataItemCreatedEngineEvent(const LocalDataItem& localDataItem);

    const LocalDataItem& localDataItem() const { return m_localDataItem; }

    QString toString() const override;

private:
    LocalDataItem m_localDataItem;
};
