#pragma once

#include "ArgReader.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace storage_cache_impl {

// The snapshot codec of the summary checksums: an ArgList of (Int64 key, ByteArray value)
// pairs, the outer level's values being inner lists of the same form.
class StorageCacheUtil {
public:
    StorageCacheUtil() = delete;

    static QByteArray toByteArray(const QHash<qint64, QHash<qint64, QByteArray>>& hash);
    static QByteArray toByteArray(const QHash<qint64, QByteArray>& hash);
    // False, with one critical line and the target unchanged, for bytes that are no such
    // list; a later pair replaces an earlier one with the same key.
    static bool fromByteArray(const QByteArray& bytes, QHash<qint64, QHash<qint64, QByteArray>>* hash);
    static bool fromByteArray(const QByteArray& bytes, QHash<qint64, QByteArray>* hash);

    // Reads (Int64 key, ByteArray value) pairs into a new hash that replaces the target on
    // success; readValue may refuse a value (logging why itself). A list of another form
    // gives false and the reader's error text, for the caller to log in its own name.
    template <typename Value, typename ValueReader>
    static bool readPairs(
        const QByteArray& bytes, QHash<qint64, Value>* hash, const ValueReader& readValue, QString* errorText)
    {
        QHash<qint64, Value> read;
        ArgReader reader(bytes);
        while (reader.hasNext()) {
            const qint64 key = reader.readInt64();
            const QByteArray valueBytes = reader.readByteArray();
            if (reader.hasError()) {
                break;
            }
            Value value;
            if (!readValue(valueBytes, &value)) {
                return false;
            }
            read.insert(key, value);
        }
        if (reader.hasError()) {
            *errorText = reader.errorText();
            return false;
        }
        *hash = read;
        return true;
    }
};

} // namespace storage_cache_impl
