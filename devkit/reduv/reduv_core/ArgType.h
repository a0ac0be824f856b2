#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// The one-byte type code in front of every ArgList item, and the table that says, for each
// byte value, how the payload after it is laid out and printed. Everything that walks or
// prints an ArgList reads that table.
class ArgType {
public:
    enum Value : quint8 {
        Invalid = 0,
        Bool = 1,
        Int8 = 2,
        UInt8 = 3,
        Int16 = 4,
        UInt16 = 5,
        Int32 = 6,
        UInt32 = 7,
        Int64 = 8,
        UInt64 = 9,
        Float = 10,
        Double = 11,
        Int8List = 12,
        UInt8List = 13,
        Int16List = 14,
        UInt16List = 15,
        Int32List = 16,
        UInt32List = 17,
        Int64List = 18,
        UInt64List = 19,
        FloatList = 20,
        DoubleList = 21,
        ArgList = 22,
        BitArray = 23,
        ByteArray = 24,
        ByteArrayList = 25,
        String = 26,
        StringList = 27,
        Point = 28,
        PointF = 29,
        Size = 30,
        SizeF = 31,
        Line = 32,
        LineF = 33,
        Rect = 34,
        RectF = 35,
    };

    // How the payload after the type byte is laid out.
    enum class Layout : quint8 {
        Rejected, // no payload defined: a buffer holding the code is invalid
        Fixed, // `size` bytes
        Counted, // an int32 count n, then n elements of `size` bytes each
        StringList, // an int32 count n, then n times an int32 length L and L bytes
        Nested, // an int32 length L, then L bytes forming a complete list
    };

    // How the text form prints the item.
    enum class Text : quint8 {
        Unknown, // Name + ":?"
        Bool,
        Signed,
        Unsigned,
        Real,
        Pair, // Name[a, b]
        Rect, // Name[left, top, widthxheight]
        List, // Name(n)[elements], each printed as `element`
        String, // Name[text]
        StringList, // Name[text, text]
        Nested, // the nested list's own text
    };

    struct Descriptor {
        const char* name; // nullptr for bytes outside the enumeration
        Layout layout;
        quint8 size;
        Text text;
        Value element;
    };

    constexpr ArgType() = default;
    constexpr ArgType(Value value)
        : m_value(value)
    {
    }

    // 1..35 stand for themselves; anything else is Invalid. Logs nothing.
    static constexpr ArgType fromInt(int value)
    {
        return value >= Bool && value <= RectF ? ArgType(static_cast<Value>(value)) : ArgType(Invalid);
    }

    // The entry of any byte value: the codes above describe themselves, every other byte
    // is rejected like Invalid. A type byte indexes this directly, without fromInt.
    static constexpr const Descriptor& descriptor(quint8 code);

    constexpr Value value() const { return m_value; }
    QString name() const;

    bool operator==(const ArgType& other) const { return m_value == other.m_value; }

private:
    Value m_value = Invalid;
};

namespace reduv_core_impl {

constexpr std::array<ArgType::Descriptor, 256> argTypeTable()
{
    using L = ArgType::Layout;
    using T = ArgType::Text;
    struct Row {
        ArgType::Value code;
        ArgType::Descriptor descriptor;
    };
    // One row per code, in code order.
    constexpr Row rows[] = {
        { ArgType::Invalid, { "Invalid", L::Rejected, 0, T::Unknown, ArgType::Invalid } },
        { ArgType::Bool, { "Bool", L::Fixed, 1, T::Bool, ArgType::Bool } },
        { ArgType::Int8, { "Int8", L::Fixed, 1, T::Signed, ArgType::Int8 } },
        { ArgType::UInt8, { "UInt8", L::Fixed, 1, T::Unsigned, ArgType::UInt8 } },
        { ArgType::Int16, { "Int16", L::Fixed, 2, T::Signed, ArgType::Int16 } },
        { ArgType::UInt16, { "UInt16", L::Fixed, 2, T::Unsigned, ArgType::UInt16 } },
        { ArgType::Int32, { "Int32", L::Fixed, 4, T::Signed, ArgType::Int32 } },
        { ArgType::UInt32, { "UInt32", L::Fixed, 4, T::Unsigned, ArgType::UInt32 } },
        { ArgType::Int64, { "Int64", L::Fixed, 8, T::Signed, ArgType::Int64 } },
        { ArgType::UInt64, { "UInt64", L::Fixed, 8, T::Unsigned, ArgType::UInt64 } },
        { ArgType::Float, { "Float", L::Fixed, 4, T::Real, ArgType::Float } },
        { ArgType::Double, { "Double", L::Fixed, 8, T::Real, ArgType::Double } },
        { ArgType::Int8List, { "Int8List", L::Counted, 1, T::List, ArgType::Int8 } },
        { ArgType::UInt8List, { "UInt8List", L::Counted, 1, T::List, ArgType::UInt8 } },
        { ArgType::Int16List, { "Int16List", L::Counted, 2, T::List, ArgType::Int16 } },
        { ArgType::UInt16List, { "UInt16List", L::Counted, 2, T::List, ArgType::UInt16 } },
        { ArgType::Int32List, { "Int32List", L::Counted, 4, T::List, ArgType::Int32 } },
        { ArgType::UInt32List, { "UInt32List", L::Counted, 4, T::List, ArgType::UInt32 } },
        { ArgType::Int64List, { "Int64List", L::Counted, 8, T::List, ArgType::Int64 } },
        { ArgType::UInt64List, { "UInt64List", L::Counted, 8, T::List, ArgType::UInt64 } },
        { ArgType::FloatList, { "FloatList", L::Counted, 4, T::List, ArgType::Float } },
        { ArgType::DoubleList, { "DoubleList", L::Counted, 8, T::List, ArgType::Double } },
        { ArgType::ArgList, { "ArgList", L::Nested, 0, T::Nested, ArgType::Invalid } },
        { ArgType::BitArray, { "BitArray", L::Rejected, 0, T::Unknown, ArgType::Invalid } },
        { ArgType::ByteArray, { "ByteArray", L::Counted, 1, T::List, ArgType::Int8 } },
        { ArgType::ByteArrayList, { "ByteArrayList", L::Rejected, 0, T::Unknown, ArgType::Invalid } },
        { ArgType::String, { "String", L::Counted, 1, T::String, ArgType::Invalid } },
        { ArgType::StringList, { "StringList", L::StringList, 0, T::StringList, ArgType::Invalid } },
        { ArgType::Point, { "Point", L::Fixed, 8, T::Pair, ArgType::Int32 } },
        { ArgType::PointF, { "PointF", L::Rejected, 0, T::Unknown, ArgType::Invalid } },
        { ArgType::Size, { "Size", L::Fixed, 8, T::Pair, ArgType::Int32 } },
        { ArgType::SizeF, { "SizeF", L::Rejected, 0, T::Unknown, ArgType::Invalid } },
        { ArgType::Line, { "Line", L::Rejected, 0, T::Unknown, ArgType::Invalid } },
        { ArgType::LineF, { "LineF", L::Rejected, 0, T::Unknown, ArgType::Invalid } },
        { ArgType::Rect, { "Rect", L::Fixed, 16, T::Rect, ArgType::Int32 } },
        { ArgType::RectF, { "RectF", L::Rejected, 0, T::Unknown, ArgType::Invalid } },
    };
    std::array<ArgType::Descriptor, 256> table {};
    for (ArgType::Descriptor& entry : table) {
        entry = { nullptr, L::Rejected, 0, T::Unknown, ArgType::Invalid };
    }
    std::size_t next = 0;
    for (const Row& row : rows) {
        if (row.code != next++) {
            throw "ArgType rows out of code order"; // fails the constant evaluation
        }
        table[row.code] = row.descriptor;
    }
    return table;
}

inline constexpr std::array<ArgType::Descriptor, 256> kArgTypeTable = argTypeTable();
static_assert(kArgTypeTable[ArgType::RectF].name != nullptr && kArgTypeTable[ArgType::RectF + 1].name == nullptr);

} // namespace reduv_core_impl

constexpr const ArgType::Descriptor& ArgType::descriptor(quint8 code)
{
    return reduv_core_impl::kArgTypeTable[code];
}
