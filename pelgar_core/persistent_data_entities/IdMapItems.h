#pragma once

#include "FlatSet.h"

#include <QMap>

class ArgList;
class ArgReader;

// Maps keyed by id as a run of ArgList items: per entry in ascending key order an Int64
// key, then the value (an Int64List of ids, or an Int64).
void appendIdMapItems(ArgList* list, const QMap<qint64, FlatSet<qint64>>& map);
void appendIdMapItems(ArgList* list, const QMap<qint64, qint64>& map);

// Reads entries until no items remain; a repeated key replaces the earlier value, and an
// id list becomes a FlatSet. A failed read stays in the reader.
QMap<qint64, FlatSet<qint64>> readIdToIdSetItems(ArgReader* reader);
QMap<qint64, qint64> readIdToInt64Items(ArgReader* reader);
