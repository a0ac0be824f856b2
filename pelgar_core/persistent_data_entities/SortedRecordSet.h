#pragma once

#include "FlatSet.h"
#include "SortedListUtil.h"

#include <type_traits>

// Base of the record sets: records in ascending key order, at most one per key, in one
// QList. KeyOf is the record's key accessor (&User::userId) or a function of a record.
template <typename Record, auto KeyOf> class SortedRecordSet {
public:
    using Key = std::remove_cvref_t<std::invoke_result_t<decltype(KeyOf), const Record&>>;

    SortedRecordSet() = default;
    // Records in any order; which of several records with one key survives is not fixed.
    explicit SortedRecordSet(const QList<Record>& records)
        : m_records(records)
    {
        sorted_list_util::sortAndDropRepeats(&m_records, KeyOf);
    }

    // A copy of the record with that key, or the null record.
    Record value(const Key& key) const
    {
        const qsizetype index = sorted_list_util::indexOf(m_records, key, KeyOf);
        return index < 0 ? Record() : m_records.at(index);
    }
    void insert(const Record& record) { sorted_list_util::insert(&m_records, record, KeyOf); }
    void remove(const Key& key) { sorted_list_util::remove(&m_records, key, KeyOf); }

    const QList<Record>& list() const { return m_records; }
    qsizetype size() const { return m_records.size(); }
    bool isEmpty() const { return m_records.isEmpty(); }
    auto begin() const { return m_records.cbegin(); }
    auto end() const { return m_records.cend(); }

protected:
    // The records, in set order, for which the predicate holds.
    template <typename Predicate> QList<Record> recordsWhere(const Predicate& predicate) const
    {
        QList<Record> records;
        for (const Record& record : m_records) {
            if (predicate(record)) {
                records.append(record);
            }
        }
        return records;
    }

    // The records whose key occurs in the keys (any order, repeats allowed).
    QList<Record> recordsWithKeyIn(const QList<Key>& keys) const
    {
        const FlatSet<Key> wanted(keys);
        return recordsWhere([&wanted](const Record& record) { return wanted.contains(std::invoke(KeyOf, record)); });
    }

    QList<Record> m_records;
};
