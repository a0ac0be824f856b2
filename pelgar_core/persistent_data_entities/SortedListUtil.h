#pragma once

#include <QList>

#include <algorithm>
#include <functional>

// The ordered-list operations behind FlatSet and every sorted set of records: a QList kept
// in ascending key order with one item per key, searched by halving. keyOf maps an item to
// its key (a member function pointer, a function or a lambda); keys need only "<".
namespace sorted_list_util {

enum class OnEqualKey { Replace, Keep };

template <typename T, typename Key, typename KeyOf>
qsizetype lowerBound(const QList<T>& list, const Key& key, const KeyOf& keyOf)
{
    const auto it = std::lower_bound(list.cbegin(), list.cend(), key,
        [&keyOf](const T& item, const Key& k) { return std::invoke(keyOf, item) < k; });
    return it - list.cbegin();
}

// The index of the item with that key, or -1.
template <typename T, typename Key, typename KeyOf>
qsizetype indexOf(const QList<T>& list, const Key& key, const KeyOf& keyOf)
{
    const qsizetype index = lowerBound(list, key, keyOf);
    if (index < list.size() && !(key < std::invoke(keyOf, list.at(index)))) {
        return index;
    }
    return -1;
}

// Appends an item whose key is past the last one without a search; otherwise an item of
// the same key is replaced (or kept) and a new key is inserted at its lower bound.
template <typename T, typename KeyOf>
void insert(QList<T>* list, const T& item, const KeyOf& keyOf, OnEqualKey onEqualKey = OnEqualKey::Replace)
{
    const auto& key = std::invoke(keyOf, item);
    if (list->isEmpty() || std::invoke(keyOf, list->constLast()) < key) {
        list->append(item);
        return;
    }
    const qsizetype index = lowerBound(*list, key, keyOf);
    if (key < std::invoke(keyOf, list->at(index))) {
        list->insert(index, item);
    } else if (onEqualKey == OnEqualKey::Replace) {
        (*list)[index] = item;
    }
}

// False, and no change, when no item has that key.
template <typename T, typename Key, typename KeyOf> bool remove(QList<T>* list, const Key& key, const KeyOf& keyOf)
{
    const qsizetype index = indexOf(*list, key, keyOf);
    if (index < 0) {
        return false;
    }
    list->removeAt(index);
    return true;
}

// Sorts by key and keeps the first item of each run of equal keys. A list in order already (the
// members of a room, a merge of such lists) costs one walk, not a sort, and is not copied when
// it has no repeats either.
template <typename T, typename KeyOf> void sortAndDropRepeats(QList<T>* list, const KeyOf& keyOf)
{
    const auto less = [&keyOf](const T& a, const T& b) { return std::invoke(keyOf, a) < std::invoke(keyOf, b); };
    const auto equal = [&less](const T& a, const T& b) { return !less(a, b) && !less(b, a); };
    const QList<T>& view = *list;
    if (std::is_sorted(view.begin(), view.end(), less)) {
        if (std::adjacent_find(view.begin(), view.end(), equal) == view.end()) {
            return;
        }
    } else {
        std::stable_sort(list->begin(), list->end(), less);
    }
    const auto end = std::unique(list->begin(), list->end(), equal);
    list->erase(end, list->end());
}

} // namespace sorted_list_util
