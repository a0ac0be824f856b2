#pragma once

#include "ArgList.h"
#include "ArgMap.h"
#include "HostPort.h"
#include "ToStringBuilder.h"

#include <QSize>

#include <concepts>
#include <cstring>
#include <initializer_list>
#include <source_location>
#include <type_traits>

// One declaration per value class of how its members travel and print: a table of fields,
// each a member pointer, an item type and a text label, from which the table derives the
// byte form (a positional ArgList or a keyed ArgMap), its reader, the text form of
// ToStringBuilder and equality. Writer and reader cannot drift apart: both walk one list.
//
//   const FieldTable<SmtpServerOptions>& SmtpServerOptions::fields()
//   {
//       using R = SmtpServerOptions;
//       static const FieldTable<R> table("SmtpServerOptions",
//           {
//               { &R::m_smtpServerHost, arg_item::String, "m_smtpServerHost" },
//               { &R::m_smtpServerPort, arg_item::UInt16, "m_smtpServerPort" },
//               { &R::m_password, arg_item::String, "m_password.size()", field_text::size },
//               { &R::m_clientType, arg_item::Int8, "m_clientType.name()" },     // enumeration class
//               { &R::m_fieldMapping, arg_item::ByteArray, "m_fieldMapping.toString()" }, // nested record
//               { &R::m_isVideoEchoEnabled, arg_item::Bool, "m_isVideoEchoEnabled", field::optionalFrom(3) },
//           },
//           { .nullFlag = &R::m_isNull, .log = FieldLog::ReaderError });
//       return table;
//   }
//   QByteArray SmtpServerOptions::toByteArray() const { return fields().toByteArray(*this); }
//   SmtpServerOptions SmtpServerOptions::fromByteArray(const QByteArray& b) { return fields().fromByteArray(b); }
//   QString SmtpServerOptions::toString() const { return fields().toString(*this); }
//
// A keyed field puts its key first: { 2, &R::m_isArchived, arg_item::Bool, "m_isArchived" }.
// A class with a text or reader of its own uses the parts: read(list, &prepared) fills a
// prepared object (whose members give the values of absent optional items) and logs in the
// table's style, write(record, &list) appends the items, addTo(&builder, record) adds the
// pairs after whatever the class added first (a base text, "requestId()"). Members of a base
// class may be fields.
//
// Member and item meet by these rules: the same type; an enumeration class (value() and
// fromInt) as its number; a record (toByteArray and fromByteArray) as a ByteArray; a set
// with list() as that list; a C++ enum as its number. Anything else takes
// field::encodeBy/field::decodeBy, or an item type of its own (see arg_item::HostPortItems).
// The default text follows the conventions of ToStringBuilder; byte arrays have none on
// purpose (secrets and binary data): choose field_text::size, field_text::hex or field_text::by.

// How a positional reader that fails says so, at critical level, with the location of the
// record's own reader.
enum class FieldLog {
    // Bytes that are no ArgList: "Cannot create ArgList from QByteArray"; a bad item:
    // "Wrong args:" and the list's text.
    WrongArgs,
    // The error text of an ArgReader that read the same items, as one quoted string.
    ReaderError,
    // "Wrong args" alone, for both.
    BareWrongArgs,
    // Nothing; the caller tells.
    Silent,
};

// A read position over one ArgList, with the first failure kept the way ArgReader words it.
class ArgCursor {
public:
    explicit ArgCursor(const ArgList& list)
        : m_list(list)
    {
    }

    const ArgList& list() const { return m_list; }
    qint64 index() const { return m_index; }
    qint64 count() const { return m_list.count(); }
    bool hasFailed() const { return m_failedTypeText != nullptr; }

    // Takes the item at the read position when it has the getter's type.
    template <typename V> bool take(bool (ArgList::*get)(qint64, V*) const, const char* typeText, V* value)
    {
        if (hasFailed()) {
            return false;
        }
        if (!(m_list.*get)(m_index, value)) {
            m_failedTypeText = typeText;
            return false;
        }
        ++m_index;
        return true;
    }

    // "Cannot read qint8 by index 3"; empty while nothing failed.
    QString errorText() const;

private:
    const ArgList& m_list;
    qint64 m_index = 0;
    const char* m_failedTypeText = nullptr;
};

// The item types of the byte forms. Each is a type with Value, write and read (positional)
// and, where ArgMap holds it, set and tryGet (keyed), and a constant of that type to name it
// in a table. An item type of one's own may span several items.
namespace arg_item {

#define REDUV_ARG_ITEM_COMMON(Kind, ValueType, typeText)                                                               \
    using Value = ValueType;                                                                                           \
    static void write(ArgList& list, const Value& value)                                                               \
    {                                                                                                                  \
        list.append##Kind(value);                                                                                      \
    }                                                                                                                  \
    static bool read(ArgCursor& cursor, Value* value)                                                                  \
    {                                                                                                                  \
        return cursor.take(&ArgList::get##Kind, typeText, value);                                                      \
    }

#define REDUV_ARG_ITEM(Kind, ValueType, typeText)                                                                      \
    struct Kind##Item {                                                                                                \
        REDUV_ARG_ITEM_COMMON(Kind, ValueType, typeText)                                                               \
    };                                                                                                                 \
    inline constexpr Kind##Item Kind {};

#define REDUV_ARG_MAP_ITEM(Kind, ValueType, typeText)                                                                  \
    struct Kind##Item {                                                                                                \
        REDUV_ARG_ITEM_COMMON(Kind, ValueType, typeText)                                                               \
        static void set(ArgMap& map, qint16 key, const Value& value) { map.set##Kind(key, value); }                    \
        static bool tryGet(const ArgMap& map, qint16 key, Value* value) { return map.tryGet##Kind(key, value); }       \
    };                                                                                                                 \
    inline constexpr Kind##Item Kind {};

// The type texts are those of ArgReader's error texts.
REDUV_ARG_MAP_ITEM(Bool, bool, "bool")
REDUV_ARG_MAP_ITEM(Int8, qint8, "qint8")
REDUV_ARG_ITEM(Int16, qint16, "qint16")
REDUV_ARG_ITEM(UInt16, quint16, "quint16")
REDUV_ARG_MAP_ITEM(Int32, qint32, "qint32")
REDUV_ARG_ITEM(UInt32, quint32, "quint32")
REDUV_ARG_MAP_ITEM(Int64, qint64, "qint64")
REDUV_ARG_ITEM(Double, double, "double")
REDUV_ARG_MAP_ITEM(ByteArray, QByteArray, "QByteArray")
REDUV_ARG_MAP_ITEM(String, QString, "QString")
REDUV_ARG_MAP_ITEM(StringList, QStringList, "QStringList")
REDUV_ARG_ITEM(Size, QSize, "QSize")
REDUV_ARG_ITEM(Int16List, QList<qint16>, "QList<qint16>")
REDUV_ARG_MAP_ITEM(Int64List, QList<qint64>, "QList<qint64>")

#undef REDUV_ARG_MAP_ITEM
#undef REDUV_ARG_ITEM
#undef REDUV_ARG_ITEM_COMMON

// A nested list as one item.
struct NestedArgListItem {
    using Value = ::ArgList;
    static void write(::ArgList& list, const ::ArgList& value) { list.appendArgList(value); }
    static bool read(ArgCursor& cursor, ::ArgList* value)
    {
        return cursor.take(&::ArgList::getArgList, "ArgList", value);
    }
};
inline constexpr NestedArgListItem NestedArgList {};

// A host and port as two items, String then UInt16; read back unchecked.
struct HostPortItems {
    using Value = HostPort;
    static void write(ArgList& list, const HostPort& value)
    {
        list.appendString(value.host());
        list.appendUInt16(value.port());
    }
    static bool read(ArgCursor& cursor, HostPort* value)
    {
        QString host;
        quint16 port = 0;
        if (!StringItem::read(cursor, &host) || !UInt16Item::read(cursor, &port)) {
            return false;
        }
        *value = HostPort(host, port);
        return true;
    }
};
inline constexpr HostPortItems HostPortPair {};

// No item: a member that only prints (and compares). Its Value only completes the field's
// operations; nothing reads or writes it.
struct NoItem {
    using Value = bool;
};
inline constexpr NoItem None {};

} // namespace arg_item

// Per-field departures from the defaults, given after the label.
namespace field {

// Positional: the field is read only when the list holds at least this many items; otherwise
// it and every field after it keep the values of the record read into.
struct OptionalFrom {
    qint64 count;
    bool exactly = false;
};
constexpr OptionalFrom optionalFrom(qint64 count)
{
    return { count };
}
// The same, read only when the list holds exactly this many items.
constexpr OptionalFrom optionalWithExactly(qint64 count)
{
    return { count, true };
}

// An enumeration class read from a number: this bool member of the record (or of a base)
// tells afterwards whether the number was undefined, so that the fallback the enumeration
// gave can be refused by whoever acts on the record. Set on every read of the field.
template <typename B> struct UndefinedFlag {
    bool B::*flag;
};
template <typename B> constexpr UndefinedFlag<B> undefinedFlag(bool B::*flag)
{
    return { flag };
}

// Keyed: a missing or wrongly typed key reads as this item value (say -1, so that an
// enumeration logs its absence) instead of leaving the member at its default.
struct MissingAs {
    qint64 value;
};
constexpr MissingAs missingAs(qint64 value)
{
    return { value };
}

// Conversions of one's own, as captureless lambdas (which C++20 can default-construct, so
// they travel as types): member -> item value, item value -> member.
template <typename F> struct EncodeBy {
    using Function = F;
};
template <typename F> constexpr EncodeBy<F> encodeBy(F)
{
    static_assert(std::is_empty_v<F>, "a captureless lambda: it is rebuilt from its type");
    return {};
}
template <typename F> struct DecodeBy {
    using Function = F;
};
template <typename F> constexpr DecodeBy<F> decodeBy(F)
{
    static_assert(std::is_empty_v<F>, "a captureless lambda: it is rebuilt from its type");
    return {};
}

} // namespace field

// How a field prints, when not by its member type.
namespace field_text {

struct SizeText { };
inline constexpr SizeText size {}; // the member's size() in decimal: secrets and blobs
struct HexText { };
inline constexpr HexText hex {}; // lowercase hex digits of a byte array
struct NumberText { };
inline constexpr NumberText number {}; // an enumeration by its number
struct HiddenText { };
inline constexpr HiddenText hidden {}; // not printed at all
// A captureless lambda from the member value to its text.
template <typename F> struct By {
    using Function = F;
};
template <typename F> constexpr By<F> by(F)
{
    static_assert(std::is_empty_v<F>, "a captureless lambda: it is rebuilt from its type");
    return {};
}

} // namespace field_text

namespace field_table_impl {

template <typename> inline constexpr bool kAlwaysFalse = false;

// One address per member type, to find the fields of a type again.
template <typename> inline constexpr char kTypeTag = 0;

template <typename T>
concept EnumerationClass = requires(const T& value)
{
    value.value();
    value.name();
    T::fromInt(0);
};

template <typename T>
concept ByteRecord = requires(const T& value, const QByteArray& bytes)
{
    {
        value.toByteArray()
        } -> std::same_as<QByteArray>;
    {
        T::fromByteArray(bytes)
        } -> std::same_as<T>;
};

template <typename T>
concept Printable = requires(const T& value)
{
    {
        value.toString()
        } -> std::convertible_to<QString>;
};

template <typename T>
concept ListBacked = requires(const T& value)
{
    value.list();
};

// The first option of the pack that satisfies Pred, or Fallback.
template <template <typename> class Pred, typename Fallback, typename... Options> struct FirstOf {
    using Type = Fallback;
};
template <template <typename> class Pred, typename Fallback, typename Head, typename... Tail>
struct FirstOf<Pred, Fallback, Head, Tail...> {
    using Type = std::conditional_t<Pred<Head>::value, Head, typename FirstOf<Pred, Fallback, Tail...>::Type>;
};

template <typename O> struct IsText : std::false_type {
};
template <> struct IsText<field_text::SizeText> : std::true_type {
};
template <> struct IsText<field_text::HexText> : std::true_type {
};
template <> struct IsText<field_text::NumberText> : std::true_type {
};
template <> struct IsText<field_text::HiddenText> : std::true_type {
};
template <typename F> struct IsText<field_text::By<F>> : std::true_type {
};
template <typename O> struct IsEncode : std::false_type {
};
template <typename F> struct IsEncode<field::EncodeBy<F>> : std::true_type {
};
template <typename O> struct IsDecode : std::false_type {
};
template <typename F> struct IsDecode<field::DecodeBy<F>> : std::true_type {
};

struct DefaultText { };
struct DefaultConversion { };

template <typename Encode, typename V, typename T> V encode(const T& value)
{
    if constexpr (!std::is_same_v<Encode, DefaultConversion>) {
        return typename Encode::Function {}(value);
    } else if constexpr (std::is_same_v<T, V>) {
        return value;
    } else if constexpr (EnumerationClass<T>) {
        return V(value.value());
    } else if constexpr (std::is_enum_v<T>) {
        return V(value);
    } else if constexpr (ByteRecord<T> && std::is_same_v<V, QByteArray>) {
        return value.toByteArray();
    } else if constexpr (ListBacked<T>) {
        return value.list();
    } else {
        static_assert(kAlwaysFalse<T>, "no rule writes this member as this item type: use field::encodeBy");
    }
}

template <typename Decode, typename T, typename V> T decode(const V& value)
{
    if constexpr (!std::is_same_v<Decode, DefaultConversion>) {
        return typename Decode::Function {}(value);
    } else if constexpr (std::is_same_v<T, V>) {
        return value;
    } else if constexpr (EnumerationClass<T>) {
        return T::fromInt(int(value));
    } else if constexpr (std::is_enum_v<T>) {
        return T(value);
    } else if constexpr (ByteRecord<T> && std::is_same_v<V, QByteArray>) {
        return T::fromByteArray(value);
    } else if constexpr (ListBacked<T>) {
        return T(value);
    } else {
        static_assert(kAlwaysFalse<T>, "no rule reads this member from this item type: use field::decodeBy");
    }
}

QString braceList(const QStringList& items, const QString& separator);

template <typename T> QString defaultText(const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
        return QString::number(value);
    } else if constexpr (std::is_enum_v<T>) {
        return QString::number(qint64(value));
    } else if constexpr (std::is_same_v<T, QString>) {
        return value;
    } else if constexpr (std::is_same_v<T, QStringList>) {
        return braceList(value, QStringLiteral(", "));
    } else if constexpr (std::is_same_v<T, QSize>) {
        return QStringLiteral("QSize[%1x%2]").arg(value.width()).arg(value.height());
    } else if constexpr (EnumerationClass<T>) {
        return value.name();
    } else if constexpr (Printable<T>) {
        return value.toString();
    } else if constexpr (ListBacked<T>) {
        return defaultText(value.list());
    } else if constexpr (requires { typename T::value_type; } && std::is_integral_v<typename T::value_type>) {
        QStringList items;
        for (const auto& item : value) {
            items.append(QString::number(item));
        }
        return braceList(items, QStringLiteral(","));
    } else {
        static_assert(kAlwaysFalse<T>, "no default text for this member: use field_text::size, hex, hidden or by");
    }
}

template <typename Text, typename T> QString text(const T& value)
{
    if constexpr (std::is_same_v<Text, field_text::SizeText>) {
        return QString::number(value.size());
    } else if constexpr (std::is_same_v<Text, field_text::HexText>) {
        return QString::fromLatin1(value.toHex());
    } else if constexpr (std::is_same_v<Text, field_text::NumberText>) {
        if constexpr (EnumerationClass<T>) {
            return QString::number(value.value());
        } else {
            return QString::number(value);
        }
    } else if constexpr (std::is_same_v<Text, DefaultText>) {
        return defaultText(value);
    } else {
        return typename Text::Function {}(value);
    }
}

void logReadFailure(FieldLog log, const std::source_location& where, const ArgList* list, const QString& readerError);

} // namespace field_table_impl

template <typename R> class FieldTable;

// One member of R in a table; see FieldTable.
template <typename R> class Field {
public:
    // A positional field.
    template <typename T, typename B, typename Item, typename... Options>
    Field(T B::*member, Item item, const char* label, Options... options)
        : Field(-1, member, item, label, options...)
    {
    }

    // A keyed field.
    template <typename T, typename B, typename Item, typename... Options>
    Field(qint16 key, T B::*member, Item, const char* label, Options... options)
        : m_label(label)
        , m_key(key)
    {
        static_assert(std::is_base_of_v<B, R>, "the member must belong to the record or a base of it");
        T R::*typed = member;
        static_assert(sizeof(typed) == sizeof(m_member));
        std::memcpy(m_member, &typed, sizeof(typed));
        m_type = &field_table_impl::kTypeTag<T>;
        (apply(options), ...);

        using namespace field_table_impl;
        using Ops = Operations<T, Item, typename FirstOf<IsEncode, DefaultConversion, Options...>::Type,
            typename FirstOf<IsDecode, DefaultConversion, Options...>::Type,
            typename FirstOf<IsText, DefaultText, Options...>::Type>;
        m_text = &Ops::text;
        if constexpr (std::equality_comparable<T>) {
            m_equal = &Ops::equal;
        }
        if constexpr (!std::is_same_v<Item, arg_item::NoItem>) {
            m_write = &Ops::write;
            m_read = &Ops::read;
            if constexpr (requires { &Item::set; }) {
                m_writeKeyed = &Ops::writeKeyed;
                m_readKeyed = &Ops::readKeyed;
            }
        }
        Q_ASSERT(key < 0 || m_writeKeyed);
        Q_ASSERT(!m_undefinedFlag || Ops::kNotesUndefinedNumbers);
    }

    const char* label() const { return m_label; }
    qint16 key() const { return m_key; }

private:
    friend class FieldTable<R>;

    template <typename T> T R::*member() const
    {
        T R::*typed = nullptr;
        std::memcpy(&typed, m_member, sizeof(typed));
        return typed;
    }

    void apply(field::OptionalFrom option) { m_optional = option; }
    bool isAbsentFrom(const ArgList& list) const
    {
        return m_optional.count > 0
            && (m_optional.exactly ? list.count() != m_optional.count : list.count() < m_optional.count);
    }
    void apply(field::MissingAs option)
    {
        m_hasMissingValue = true;
        m_missingValue = option.value;
    }
    template <typename B> void apply(field::UndefinedFlag<B> option)
    {
        static_assert(std::is_base_of_v<B, R>, "the flag must belong to the record or a base of it");
        m_undefinedFlag = option.flag;
    }
    template <typename O> void apply(O) { }

    template <typename T, typename Item, typename Encode, typename Decode, typename Text> struct Operations {
        using V = typename Item::Value;
        static const T& get(const Field& field, const R& record) { return record.*field.member<T>(); }
        static void put(const Field& field, R* record, const T& value) { record->*field.member<T>() = value; }

        // Whether field::undefinedFlag can be told: an enumeration class from a number by
        // fromInt, which gives back a defined number itself and anything else as its fallback.
        static constexpr bool kNotesUndefinedNumbers
            = field_table_impl::EnumerationClass<
                  T> && std::is_integral_v<V> && std::is_same_v<Decode, field_table_impl::DefaultConversion>;
        static void putDecoded(const Field& field, R* record, const V& value)
        {
            const T member = field_table_impl::decode<Decode, T>(value);
            if constexpr (kNotesUndefinedNumbers) {
                if (field.m_undefinedFlag) {
                    record->*field.m_undefinedFlag = qint64(member.value()) != qint64(value);
                }
            }
            put(field, record, member);
        }

        static void write(const Field& field, const R& record, ArgList* list)
        {
            Item::write(*list, field_table_impl::encode<Encode, V>(get(field, record)));
        }
        static bool read(const Field& field, ArgCursor* cursor, R* record)
        {
            V value {};
            if (!Item::read(*cursor, &value)) {
                return false;
            }
            putDecoded(field, record, value);
            return true;
        }
        static void writeKeyed(const Field& field, const R& record, ArgMap* map)
        {
            Item::set(*map, field.m_key, field_table_impl::encode<Encode, V>(get(field, record)));
        }
        static void readKeyed(const Field& field, const ArgMap& map, R* record)
        {
            V value {};
            if (Item::tryGet(map, field.m_key, &value)) {
                putDecoded(field, record, value);
            } else if (field.m_hasMissingValue) {
                if constexpr (std::is_integral_v<V>) {
                    putDecoded(field, record, V(field.m_missingValue));
                } else {
                    Q_ASSERT(!"field::missingAs needs a numeric item");
                }
            }
        }
        static void text(const Field& field, const R& record, ToStringBuilder* builder)
        {
            if constexpr (!std::is_same_v<Text, field_text::HiddenText>) {
                builder->add(QLatin1String(field.m_label), field_table_impl::text<Text>(get(field, record)));
            }
        }
        static bool equal(const Field& field, const R& a, const R& b) { return get(field, a) == get(field, b); }
    };

    alignas(int R::*) unsigned char m_member[sizeof(int R::*)];
    const void* m_type;
    const char* m_label;
    qint16 m_key;
    field::OptionalFrom m_optional { 0 };
    bool m_hasMissingValue = false;
    qint64 m_missingValue = 0;
    bool R::*m_undefinedFlag = nullptr;
    void (*m_write)(const Field&, const R&, ArgList*) = nullptr;
    bool (*m_read)(const Field&, ArgCursor*, R*) = nullptr;
    void (*m_writeKeyed)(const Field&, const R&, ArgMap*) = nullptr;
    void (*m_readKeyed)(const Field&, const ArgMap&, R*) = nullptr;
    void (*m_text)(const Field&, const R&, ToStringBuilder*) = nullptr;
    bool (*m_equal)(const Field&, const R&, const R&) = nullptr;
};

template <typename R> struct FieldTableOptions {
    // Printed first as "m_isNull", compared, and set to false by a successful read.
    bool R::*nullFlag = nullptr;
    // A null record writes empty bytes, and empty bytes read silently as the null record.
    bool nullAsEmptyBytes = false;
    // Only the first half of that: a null record writes empty bytes, which read as any bytes.
    bool nullWritesEmptyBytes = false;
    FieldLog log = FieldLog::WrongArgs;
    // The label of the printed null flag. Only "m_isNull" makes a null record print as
    // "[Null]" and hides the flag otherwise; a few classes print it under another name.
    const char* nullFlagLabel = "m_isNull";
};

template <typename R> class FieldTable {
public:
    using Options = FieldTableOptions<R>;

    // Keyed when the fields carry keys; positional otherwise (never both).
    FieldTable(const char* className, std::initializer_list<Field<R>> fields, Options options = {})
        : FieldTable(className, QList<Field<R>>(fields), options)
    {
    }
    // The same from a list put together at run time, say fields that a family of records
    // shares in front of each record's own.
    FieldTable(const char* className, QList<Field<R>> fields, Options options = {})
        : m_className(className)
        , m_fields(std::move(fields))
        , m_options(options)
        , m_isKeyed(!m_fields.isEmpty() && m_fields.first().key() >= 0)
    {
        for (const Field<R>& field : std::as_const(m_fields)) {
            Q_ASSERT((field.key() >= 0) == m_isKeyed);
        }
    }

    const char* className() const { return m_className; }
    bool isKeyed() const { return m_isKeyed; }

    // Positional: appends the items of every field, also for a null record.
    void write(const R& record, ArgList* list) const
    {
        for (const Field<R>& field : m_fields) {
            if (field.m_write) {
                field.m_write(field, record, list);
            }
        }
    }
    ArgList toArgList(const R& record) const
    {
        ArgList list;
        write(record, &list);
        return list;
    }
    // Keyed: every field under its key.
    ArgMap toArgMap(const R& record) const
    {
        ArgMap map;
        for (const Field<R>& field : m_fields) {
            if (field.m_writeKeyed) {
                field.m_writeKeyed(field, record, &map);
            }
        }
        return map;
    }
    QByteArray toByteArray(const R& record) const
    {
        if (m_isKeyed) {
            return toArgMap(record).toByteArray();
        }
        if ((m_options.nullAsEmptyBytes || m_options.nullWritesEmptyBytes) && isNull(record)) {
            return QByteArray();
        }
        return toArgList(record).toByteArray();
    }

    // Positional: reads the fields in order into *record, which gives the values of absent
    // optional fields; on failure logs, leaves *record alone and returns false. Items after
    // the last field are ignored. The null flag is not touched.
    bool read(const ArgList& list, R* record, const std::source_location& where = std::source_location::current()) const
    {
        R result = *record;
        ArgCursor cursor(list);
        for (const Field<R>& field : m_fields) {
            if (!field.m_read) {
                continue;
            }
            if (field.isAbsentFrom(list)) {
                break;
            }
            if (!field.m_read(field, &cursor, &result)) {
                field_table_impl::logReadFailure(m_options.log, where, &list, cursor.errorText());
                return false;
            }
        }
        *record = result;
        return true;
    }
    // Keyed: every known key that is present with its type replaces its member.
    void read(const ArgMap& map, R* record) const
    {
        for (const Field<R>& field : m_fields) {
            if (field.m_readKeyed) {
                field.m_readKeyed(field, map, record);
            }
        }
    }

    // Reads the record's byte form into *record; false, with *record untouched, when the
    // bytes are no ArgList / ArgMap or an item fails (positional failures are logged).
    bool fromByteArray(
        const QByteArray& bytes, R* record, const std::source_location& where = std::source_location::current()) const
    {
        if (m_isKeyed) {
            ArgMap map;
            if (!ArgMap::fromByteArray(bytes, &map)) {
                return false;
            }
            R result;
            read(map, &result);
            setNotNull(&result);
            *record = result;
            return true;
        }
        ArgList list;
        if (!ArgList::fromByteArray(bytes, &list)) {
            field_table_impl::logReadFailure(m_options.log, where, nullptr, QString());
            return false;
        }
        R result;
        if (!read(list, &result, where)) {
            return false;
        }
        setNotNull(&result);
        *record = result;
        return true;
    }
    // The default (null) record when the bytes cannot be read; empty bytes give it silently
    // under nullAsEmptyBytes.
    R fromByteArray(const QByteArray& bytes, const std::source_location& where = std::source_location::current()) const
    {
        R result;
        if (!(m_options.nullAsEmptyBytes && bytes.isEmpty())) {
            fromByteArray(bytes, &result, where);
        }
        return result;
    }

    // The member pairs alone, for a builder that the class starts itself.
    void addTo(ToStringBuilder* builder, const R& record) const
    {
        for (const Field<R>& field : m_fields) {
            field.m_text(field, record, builder);
        }
    }
    QString toString(const R& record) const
    {
        ToStringBuilder builder(QString::fromLatin1(m_className));
        if (m_options.nullFlag) {
            builder.add(QLatin1String(m_options.nullFlagLabel), record.*m_options.nullFlag);
        }
        addTo(&builder, record);
        return builder.toString();
    }

    // The members of type T in table order, for logic that walks them (merging layers, say).
    template <typename T> QList<T R::*> membersOfType() const
    {
        QList<T R::*> members;
        for (const Field<R>& field : m_fields) {
            if (field.m_type == &field_table_impl::kTypeTag<T>) {
                members.append(field.template member<T>());
            }
        }
        return members;
    }

    bool equal(const R& a, const R& b) const
    {
        if (isNull(a) != isNull(b)) {
            return false;
        }
        for (const Field<R>& field : m_fields) {
            Q_ASSERT(field.m_equal); // every member type must compare for equal() to be used
            if (!field.m_equal || !field.m_equal(field, a, b)) {
                return false;
            }
        }
        return true;
    }

private:
    bool isNull(const R& record) const { return m_options.nullFlag && record.*m_options.nullFlag; }
    void setNotNull(R* record) const
    {
        if (m_options.nullFlag) {
            record->*m_options.nullFlag = false;
        }
    }

    const char* m_className;
    QList<Field<R>> m_fields;
    Options m_options;
    bool m_isKeyed;
};
