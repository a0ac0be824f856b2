#pragma once

#include <QHash>
#include <QString>

// Named character references: the name without "&" and ";" (case-sensitive) to its one
// replacement character. Complete before main and never changed, so any thread may read it.
extern const QHash<QString, QString> htmlNamedEntities;
