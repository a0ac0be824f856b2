#pragma once

#include "EnumerationTable.h"

// Base of the enumeration value classes. A class derives as
//   class RoomType : public Enumeration<RoomType> { public: enum Value : quint8 {...}; ... };
// declares a constructor from its Value, and a private static table() (befriending this
// base) that lists its numbers, names, fallback and log texts.
template <typename Derived, typename Storage = quint8> class Enumeration {
public:
    auto value() const { return static_cast<typename Derived::Value>(m_value); }

    static Derived fromInt(int number)
    {
        return Derived(static_cast<typename Derived::Value>(Derived::table().fromInt(number)));
    }

    // fromInt for a number that any client may send: its undefined numbers log warnings, and
    // no more than one a second.
    static Derived fromClientInt(int number)
    {
        return Derived(static_cast<typename Derived::Value>(Derived::table().fromClientInt(number)));
    }

    QString name() const { return Derived::table().name(m_value); }

    // Every defined value in ascending numeric order, built once.
    static const QList<Derived>& values()
    {
        static const QList<Derived> values = [] {
            QList<Derived> list;
            for (const int number : Derived::table().numbers()) {
                list.append(Derived(static_cast<typename Derived::Value>(number)));
            }
            return list;
        }();
        return values;
    }

    friend bool operator==(const Derived& a, const Derived& b) { return a.m_value == b.m_value; }
    // Numeric order, for sorted sets of values.
    friend bool operator<(const Derived& a, const Derived& b) { return a.m_value < b.m_value; }

protected:
    explicit Enumeration(Storage value)
        : m_value(value)
    {
    }

private:
    Storage m_value;
};
