#pragma once

#include <utility>

// A copy of a value record with one member replaced: what the named copy-modifiers of the
// records (User::withAdmin, say) are made of, so that a change of one field reads as that
// field instead of the record's whole constructor.
template <typename R, typename T, typename V> R copyWith(const R& record, T R::*member, V&& value)
{
    R copy(record);
    copy.*member = std::forward<V>(value);
    return copy;
}
