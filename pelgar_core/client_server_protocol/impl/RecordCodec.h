#pragma once

#include "ArgList.h"
#include "ArgReader.h"

#include <QByteArray>
#include <QDebug>
#include <QList>

#include <optional>
#include <source_location>

// The reading and writing steps that the record codecs share. Log lines are placed at the
// codec operation that called (the default source location is the caller's).
namespace client_server_protocol_impl::record_codec {

// A critical line placed at `where`.
QDebug critical(const std::source_location& where = std::source_location::current());
// "Wrong args:" and the list's text.
void logWrongArgs(const ArgList& list, const std::source_location& where = std::source_location::current());
// The list of the bytes; false after "Cannot create args" when they are no ArgList.
bool parseArgs(
    const QByteArray& bytes, ArgList* list, const std::source_location& where = std::source_location::current());

// A single record: empty bytes are the null record. Otherwise readItems reads the items in
// order from the reader and builds the record, or gives nothing once the reader holds an
// error; then (as for bytes that are no ArgList) the reader's error text is logged and the
// target is left alone.
template <typename Record, typename ReadItems>
bool readRecord(const QByteArray& bytes, Record* record, ReadItems readItems,
    const std::source_location& where = std::source_location::current())
{
    if (bytes.isEmpty()) {
        *record = Record();
        return true;
    }
    ArgReader reader(bytes);
    std::optional<Record> result;
    if (!reader.hasError()) {
        result = readItems(reader);
    }
    if (!result) {
        critical(where) << reader.errorText();
        return false;
    }
    *record = *result;
    return true;
}

// A collection from a list of ByteArray items, each decoded by readOne (which logs its own
// failures); an item of another type is logged with the reader's error text. All or nothing.
// The collection is built from the records in item order (a set sorts them).
template <typename Record, typename Collection>
bool readRecordList(const QByteArray& bytes, Collection* collection, bool (*readOne)(const QByteArray&, Record*),
    const std::source_location& where = std::source_location::current())
{
    ArgReader reader(bytes);
    QList<Record> records;
    while (reader.hasNext()) {
        const QByteArray item = reader.readByteArray();
        if (reader.hasError()) {
            break;
        }
        Record record;
        if (!readOne(item, &record)) {
            return false;
        }
        records.append(record);
    }
    if (reader.hasError()) {
        critical(where) << reader.errorText();
        return false;
    }
    *collection = Collection(records);
    return true;
}

// One ByteArray item per record, in the collection's order.
template <typename Record, typename Collection>
QByteArray writeRecordList(const Collection& collection, QByteArray (*writeOne)(const Record&))
{
    ArgList list;
    for (const Record& record : collection) {
        list.appendByteArray(writeOne(record));
    }
    return list.toByteArray();
}

} // namespace client_server_protocol_impl::record_codec
