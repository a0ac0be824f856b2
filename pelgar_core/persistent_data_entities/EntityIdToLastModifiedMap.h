#pragma once

#include "FlatSet.h"

#include <QMap>

class EntityIdRange;
class EntityPageList;

// A room's messages or attachments as entity id -> last-modified UTC milliseconds, in
// ascending id order; pages for synchronisation are cut from it.
class EntityIdToLastModifiedMap : public QMap<qint64, qint64> {
public:
    using QMap<qint64, qint64>::QMap;

    FlatSet<qint64> entityIds() const;
    // The entries whose id lies in the range, both ends included.
    EntityIdToLastModifiedMap subMap(const EntityIdRange& range) const;
    // Pages of pageSize entries (one entry each for a size below 2); each page's checksum
    // is the SHA-1 of its ids and times as 8-byte little-endian fields. Clients compute the
    // same bytes, so the layout is part of the protocol.
    EntityPageList toEntityPageList(qint32 pageSize) const;

    // EntityIdToLastModifiedMap[4:1000, 9:2500].
    QString toString() const;
};
