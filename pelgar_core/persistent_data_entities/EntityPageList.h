#pragma once

#include "EntityPage.h"

#include <QList>
#include <QString>

// Pages in the order they were cut: ascending, non-overlapping ids.
class EntityPageList : public QList<EntityPage> {
public:
    using QList<EntityPage>::QList;

    // SHA-1 over the page checksums in order: a room's summary checksum.
    QByteArray checksum() const;

    // EntityPageList[{1-100:<40 hex digits>}, ...].
    QString toString() const;
};
