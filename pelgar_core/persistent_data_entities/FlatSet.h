#pragma once

#include "SortedListUtil.h"

#include <initializer_list>

// Values in one QList, ascending, without repeats. FlatSet<qint64> holds the id sets of
// records; enumeration classes are ordered by their numbers.
template <typename T> class FlatSet {
public:
    FlatSet() = default;
    explicit FlatSet(const QList<T>& values)
        : m_list(values)
    {
        sorted_list_util::sortAndDropRepeats(&m_list, identity);
    }
    FlatSet(std::initializer_list<T> values)
        : FlatSet(QList<T>(values))
    {
    }

    // A value that is already present changes nothing.
    void insert(const T& value)
    {
        sorted_list_util::insert(&m_list, value, identity, sorted_list_util::OnEqualKey::Keep);
    }
    bool remove(const T& value) { return sorted_list_util::remove(&m_list, value, identity); }
    // Those of the values that are present, in one walk from the first of them rather than one
    // move of the rest per value; values that lie together are cut out at once, at the front
    // without moving anything.
    void removeAll(const FlatSet& values)
    {
        if (values.isEmpty() || m_list.isEmpty()) {
            return;
        }
        const auto from = std::lower_bound(m_list.cbegin(), m_list.cend(), values.first());
        const auto to = std::upper_bound(from, m_list.cend(), values.last());
        const qsizetype start = from - m_list.cbegin();
        if (to - from == values.size() && std::equal(from, to, values.m_list.cbegin())) {
            m_list.remove(start, values.size());
            return;
        }
        T* const data = m_list.data();
        const qsizetype end = m_list.size();
        auto value = values.m_list.cbegin();
        qsizetype kept = start;
        for (qsizetype read = start; read < end; ++read) {
            while (value != values.m_list.cend() && *value < data[read]) {
                ++value;
            }
            if (value != values.m_list.cend() && !(data[read] < *value)) {
                continue;
            }
            if (kept != read) {
                data[kept] = std::move(data[read]);
            }
            ++kept;
        }
        m_list.resize(kept);
    }
    bool contains(const T& value) const { return sorted_list_util::indexOf(m_list, value, identity) >= 0; }

    // Whether the two share a value: one walk over both ascending lists.
    bool intersects(const FlatSet& other) const
    {
        auto mine = m_list.cbegin();
        auto theirs = other.m_list.cbegin();
        while (mine != m_list.cend() && theirs != other.m_list.cend()) {
            if (*mine < *theirs) {
                ++mine;
            } else if (*theirs < *mine) {
                ++theirs;
            } else {
                return true;
            }
        }
        return false;
    }

    const QList<T>& list() const { return m_list; }
    qsizetype size() const { return m_list.size(); }
    qsizetype capacity() const { return m_list.capacity(); }
    void reserve(qsizetype size) { m_list.reserve(size); }
    bool isEmpty() const { return m_list.isEmpty(); }
    const T& first() const { return m_list.first(); }
    const T& last() const { return m_list.last(); }
    auto begin() const { return m_list.cbegin(); }
    auto end() const { return m_list.cend(); }

    // Sizes first: Qt's list comparison hands two empty lists' null data to memcmp.
    bool operator==(const FlatSet& other) const
    {
        return m_list.size() == other.m_list.size() && (m_list.isEmpty() || m_list == other.m_list);
    }

private:
    static const T& identity(const T& value) { return value; }

    QList<T> m_list;
};
