/*
 * Flattens id-keyed maps into a run of items and rebuilds them from such a run. Both readers share
 * one loop and differ only in how they read a value, so the key-then-value order here must match
 * what the append functions write.
 */
#include "IdMapItems.h"

#include "ArgList.h"
#include "ArgReader.h"

namespace {

template <typename Value, typename ReadValue>
QMap<qint64, Value> readItems(ArgReader* reader, const ReadValue& readValue)
{
    QMap<qint64, Value> map;
    while (reader->hasNext()) {
        const qint64 key = reader->readInt64();
        const Value value = readValue(reader);
        // Checked after both reads, so an entry whose key or value failed is dropped, while the
        // entries read before it stay in the map.
        if (!reader->hasError()) {
            map.insert(key, value);
        }
    }
    return map;
}

} // namespace

void appendIdMapItems(ArgList* list, const QMap<qint64, FlatSet<qint64>>& map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        list->appendInt64(it.key());
        list->appendInt64List(it.value().list());
    }
}

void appendIdMapItems(ArgList* list, const QMap<qint64, qint64>& map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        list->appendInt64(it.key());
        list->appendInt64(it.value());
    }
}

QMap<qint64, FlatSet<qint64>> readIdToIdSetItems(ArgReader* reader)
{
    return readItems<FlatSet<qint64>>(reader, [](ArgReader* r) { return FlatSet<qint64>(r->readInt64List()); });
}

QMap<qint64, qint64> readIdToInt64Items(ArgReader* reader)
{
    return readItems<qint64>(reader, [](ArgReader* r) { return r->readInt64(); });
}
