/*
 * Checks tables that list the members of a record once and derive from that list its byte form,
 * text form and comparison. A record type offers its table through a static fields(); entries
 * without a key make a positional ArgList, entries with a key an ArgMap. The tests build the same
 * items by hand, compare the bytes, read them back and look at the captured log, since the wording
 * and number of messages on failure are part of what is checked. Small record types declared
 * between the tests each bring in one more option of the table.
 */
#include "FieldTable.h"

#include "ArgReader.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QDebug>

#include <functional>

namespace field_table_test {

// An enumeration class as the data model declares them: a number with a name and a
// logged fallback.
class Colour {
public:
    // Unknown is a defined number, 9, besides being the fallback. Reading a 9 is therefore no
    // error, although the result equals that of an undefined number.
    enum Value : quint8 { Red = 1, Green = 2, Unknown = 9 };
    Colour(Value value = Unknown)
        : m_value(value)
    {
    }
    Value value() const { return m_value; }
    QString name() const { return m_value == Red ? "Red" : m_value == Green ? "Green" : "Unknown"; }
    // Accepts 1, 2 and 9. Any other number, such as 7 or -1, logs one critical line and yields
    // Unknown, so callers never receive a value outside the enumeration from here.
    static Colour fromInt(int number)
    {
        if (number == Red || number == Green || number == Unknown) {
            return Value(number);
        }
        qCritical() << "Unexpected value:" << number;
        return Unknown;
    }
    bool operator==(const Colour&) const = default;

private:
    Value m_value;
};

// A nested record with a byte form of its own.
struct Inner {
    qint64 id = 0;
    QByteArray toByteArray() const
    {
        ArgList list;
        list.appendInt64(id);
        return list.toByteArray();
    }
    static Inner fromByteArray(const QByteArray& bytes)
    {
        ArgList list;
        Inner inner;
        // Bytes that are no list leave the default record with id 0; the caller gets no sign of
        // the failure.
        if (ArgList::fromByteArray(bytes, &list)) {
            list.getInt64(0, &inner.id);
        }
        return inner;
    }
    QString toString() const { return QStringLiteral("Inner[m_id=%1]").arg(id); }
    bool operator==(const Inner&) const = default;
};

// A positional record: a null flag, one field of each kind of conversion, and an optional
// trailing item.
struct Record {
    // Not an entry of the table: the flag is named in the table's options and is not written to
    // the bytes.
    bool m_isNull = true;
    QString m_name;
    quint16 m_port = 0;
    QString m_password;
    Colour m_colour;
    Inner m_inner;
    // One member but two items in the list, the host as a string and the port as a number. Nine
    // fields thus make ten items, which matters wherever an item count is given.
    HostPort m_hostPort;
    QList<qint64> m_ids;
    QByteArray m_key;
    // The tenth item, hence optionalFrom(10): a list of nine items is still accepted and leaves
    // this member as it was.
    bool m_isLate = false;

    static const FieldTable<Record>& fields(FieldLog log = FieldLog::WrongArgs)
    {
        using R = Record;
        // Builds the same layout for whichever logging style is asked for, so the three tables
        // below differ only in how they report a failed read. Each is built on the first call of
        // fields() and kept, which makes the returned reference valid for the rest of the run.
        static const auto make = [](FieldLog style) {
            return FieldTable<R>("Record",
                {
                    { &R::m_name, arg_item::String, "m_name" },
                    { &R::m_port, arg_item::UInt16, "m_port" },
                    { &R::m_password, arg_item::String, "m_password.size()", field_text::size },
                    { &R::m_colour, arg_item::Int8, "m_colour.name()" },
                    { &R::m_inner, arg_item::ByteArray, "m_inner.toString()" },
                    { &R::m_hostPort, arg_item::HostPortPair, "m_hostPort.toString()" },
                    { &R::m_ids, arg_item::Int64List, "m_ids" },
                    { &R::m_key, arg_item::ByteArray, "QString(m_key.toHex())", field_text::hex },
                    { &R::m_isLate, arg_item::Bool, "m_isLate", field::optionalFrom(10) },
                },
                { .nullFlag = &R::m_isNull, .log = style });
        };
        static const FieldTable<R> wrongArgs = make(FieldLog::WrongArgs);
        static const FieldTable<R> readerError = make(FieldLog::ReaderError);
        static const FieldTable<R> bare = make(FieldLog::BareWrongArgs);
        return log == FieldLog::ReaderError ? readerError : log == FieldLog::BareWrongArgs ? bare : wrongArgs;
    }
};

// Every member differs from its default, so a field that the table failed to write or read would
// show up as a difference.
Record sample()
{
    Record r;
    r.m_isNull = false;
    r.m_name = QStringLiteral("kim");
    r.m_port = 587;
    r.m_password = QStringLiteral("s3cret");
    r.m_colour = Colour::Green;
    r.m_inner.id = 42;
    r.m_hostPort = HostPort(QStringLiteral("example.com"), 8080);
    r.m_ids = { 3, 8 };
    // The length is given explicitly, and the bytes 01 and ab appear as 01ab in the text form.
    r.m_key = QByteArray("\x01\xab", 2);
    r.m_isLate = true;
    return r;
}

// The items a hand-written writer of the same layout produces.
ArgList handWritten(const Record& r)
{
    // Spells out the order and the item types that the table has to reproduce. A change in the
    // layout of Record must be made here too.
    ArgList list;
    list.appendString(r.m_name);
    list.appendUInt16(r.m_port);
    list.appendString(r.m_password);
    list.appendInt8(qint8(r.m_colour.value()));
    list.appendByteArray(r.m_inner.toByteArray());
    // The host and the port go in as two separate items.
    list.appendString(r.m_hostPort.host());
    list.appendUInt16(r.m_hostPort.port());
    list.appendInt64List(r.m_ids);
    list.appendByteArray(r.m_key);
    list.appendBool(r.m_isLate);
    return list;
}

TEST(FieldTableTest, PositionalFormMatchesHandWrittenItemsAndReadsBack)
{
    const Record r = sample();
    const QByteArray bytes = Record::fields().toByteArray(r);
    // Comparing bytes checks order and item types together, which reading back with the same table
    // could not do: an error made alike in writing and reading would cancel out there.
    EXPECT_EQ(bytes, handWritten(r).toByteArray());

    LogCapture log;
    const Record back = Record::fields().fromByteArray(bytes);
    EXPECT_EQ(log.count(), 0);
    EXPECT_FALSE(back.m_isNull);
    EXPECT_TRUE(Record::fields().equal(back, r));
    EXPECT_EQ(back.m_hostPort.host(), QStringLiteral("example.com"));
    EXPECT_EQ(back.m_hostPort.port(), 8080);

    // A null record writes its members too, and reads back as not null.
    EXPECT_EQ(Record::fields().toByteArray(Record()), handWritten(Record()).toByteArray());
}

TEST(FieldTableTest, TextFormFollowsTheLabels)
{
    // A label ending in .toString() loses that ending, so m_inner.toString() prints as m_inner=.
    // The other labels are printed whole, as m_password.size()=6 and QString(m_key.toHex())=01ab
    // show; for the password only the length appears, not the text.
    EXPECT_EQ(Record::fields().toString(sample()),
        QStringLiteral("Record[m_name=kim, m_port=587, m_password.size()=6, m_colour.name()=Green, "
                       "m_inner=Inner[m_id=42], m_hostPort=HostPort[m_host=example.com, m_port=8080], "
                       "m_ids={3,8}, QString(m_key.toHex())=01ab, m_isLate=true]"));
    // With the flag set, the members are left out altogether.
    EXPECT_EQ(Record::fields().toString(Record()), QStringLiteral("Record[Null]"));
}

TEST(FieldTableTest, EqualityCoversEveryFieldAndTheNullFlag)
{
    const Record r = sample();
    EXPECT_TRUE(Record::fields().equal(r, r));
    // Each entry alters one thing in a fresh copy, so an unequal result can be put down to that
    // member alone. The first one shows that the null flag counts although it is not a field.
    const std::function<void(Record*)> changes[] = {
        [](Record* x) { x->m_isNull = true; },
        [](Record* x) { x->m_name += 'x'; },
        [](Record* x) { x->m_password.clear(); },
        [](Record* x) { x->m_colour = Colour::Red; },
        [](Record* x) { x->m_inner.id = 1; },
        [](Record* x) { x->m_key.clear(); },
        [](Record* x) { x->m_isLate = false; },
    };
    for (const auto& change : changes) {
        Record other = r;
        change(&other);
        EXPECT_FALSE(Record::fields().equal(r, other));
    }
}

// Short lists: a missing optional trailing item keeps the value of the record read into;
// a missing required item, or a wrong type anywhere, fails the whole reading.
TEST(FieldTableTest, OptionalTrailingItemsAndFailures)
{
    ArgList full = handWritten(sample());
    ArgList withoutLast = full;
    // Nine items remain, ending with m_key, so only the optional m_isLate is missing.
    withoutLast.removeLast();

    Record target;
    // The opposite of the default, so that a read which reset the missing member to false would be
    // noticed.
    target.m_isLate = true;
    LogCapture log;
    ASSERT_TRUE(Record::fields().read(withoutLast, &target));
    EXPECT_TRUE(target.m_isLate);
    EXPECT_EQ(target.m_name, QStringLiteral("kim"));
    EXPECT_TRUE(target.m_isNull); // read leaves the null flag to the caller

    // Items after the last field are ignored.
    ArgList longer = full;
    // Makes eleven items where the table knows ten.
    longer.appendInt32(7);
    EXPECT_FALSE(Record::fields().fromByteArray(longer.toByteArray()).m_isNull);

    ArgList missingRequired = withoutLast;
    // Eight items remain, and the missing m_key is required.
    missingRequired.removeLast();
    ArgList lastWrong = withoutLast;
    // Ten items again, but the last is an Int8 where a Bool belongs. An optional item may be
    // absent; if it is present, its type must match.
    lastWrong.appendInt8(1);
    for (const ArgList& bad : { missingRequired, lastWrong }) {
        Record untouched = sample();
        log.clear();
        EXPECT_FALSE(Record::fields().read(bad, &untouched));
        EXPECT_TRUE(Record::fields().equal(untouched, sample()));
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Wrong args: \"" + bad.toString() + '"' });
        // The form that returns a record reports the failure through the null flag, which keeps
        // its default of true.
        EXPECT_TRUE(Record::fields().fromByteArray(bad.toByteArray()).m_isNull);
    }
}

// The failure texts of the reading styles; ReaderError words a failure exactly as an
// ArgReader over the same items would.
TEST(FieldTableTest, FailureLogsOfEachStyle)
{
    ArgList wrongPort;
    wrongPort.appendString(QStringLiteral("kim"));
    // The second field is a UInt16, so an Int32 here makes the reading fail after one good item.
    wrongPort.appendInt32(5);
    ArgReader reader(&wrongPort);
    reader.readString();
    // The reader is led to the same failure as the table, so that its errorText() can serve as the
    // expected wording instead of a copy typed into the test.
    reader.readUInt16();

    const QByteArray garbage("\xFF", 1);
    ArgReader garbageReader(garbage);
    // Three kinds of input meet the styles. A wrong item type is worded as the reader's error, as
    // the whole list or as the bare phrase. A byte string that is no list leaves WrongArgs nothing
    // to print, so it has a text of its own. Empty bytes fail on the first field, at index 0. The
    // quotes inside some texts are those that QDebug puts round a QString.
    const struct {
        FieldLog style;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        { FieldLog::ReaderError, wrongPort.toByteArray(), '"' + reader.errorText() + '"' },
        { FieldLog::ReaderError, garbage, '"' + garbageReader.errorText() + '"' },
        { FieldLog::ReaderError, QByteArray(), "\"Cannot read QString by index 0\"" },
        { FieldLog::WrongArgs, wrongPort.toByteArray(), "Wrong args: \"" + wrongPort.toString() + '"' },
        { FieldLog::WrongArgs, garbage, "Cannot create ArgList from QByteArray" },
        { FieldLog::BareWrongArgs, wrongPort.toByteArray(), "Wrong args" },
        { FieldLog::BareWrongArgs, garbage, "Wrong args" },
    };
    for (const auto& c : cases) {
        LogCapture log;
        Record result = sample();
        EXPECT_FALSE(Record::fields(c.style).fromByteArray(c.bytes, &result));
        // The form that fills a given record returns false and does not set the null flag; the
        // record passed in was not null and stays so.
        EXPECT_FALSE(result.m_isNull);
        const QList<LogCapture::Entry> entries = log.entries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries.at(0).type, QtCriticalMsg);
        EXPECT_EQ(entries.at(0).text, c.expected);
        // The record's own reader, not the table, is named in the log record.
        EXPECT_TRUE(entries.at(0).function.contains(QStringLiteral("FailureLogsOfEachStyle")))
            << entries.at(0).function.toStdString();
    }
}

// An undefined number is the enumeration's business: it logs and falls back, and the
// record stays valid.
TEST(FieldTableTest, UndefinedEnumerationNumberFallsBackWithItsOwnLog)
{
    Record r = sample();
    // The cast bypasses fromInt, so the undefined number gets into the bytes without a message.
    // The one line expected below therefore comes from reading.
    r.m_colour = Colour::Value(7);
    LogCapture log;
    const Record back = Record::fields().fromByteArray(handWritten(r).toByteArray());
    EXPECT_FALSE(back.m_isNull);
    EXPECT_EQ(back.m_colour, Colour(Colour::Unknown));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Unexpected value: 7" });
}

// A null-as-empty record, a keyed record with a missing-key rule, and conversions of one's own.
struct Options {
    bool m_isNull = true;
    QByteArray m_blob;
    qint64 m_count = 0;

    static const FieldTable<Options>& fields()
    {
        using R = Options;
        // m_count travels in thousands as an Int32: 5000 is written as 5 and read back as 5000.
        // The division drops the remainder, so 5999 would also come back as 5000.
        static const FieldTable<R> table("Options",
            {
                { &R::m_blob, arg_item::ByteArray, "m_blob.size()", field_text::size },
                { &R::m_count, arg_item::Int32, "m_count", field::encodeBy([](qint64 v) { return qint32(v / 1000); }),
                    field::decodeBy([](qint32 v) { return qint64(v) * 1000; }) },
            },
            { .nullFlag = &R::m_isNull, .nullAsEmptyBytes = true, .log = FieldLog::ReaderError });
        return table;
    }
};

TEST(FieldTableTest, NullAsEmptyBytesAndConversionsOfOnesOwn)
{
    LogCapture log;
    // A null record becomes no bytes at all, and no bytes become a null record without a message.
    // For Record, whose table lacks nullAsEmptyBytes, the same ReaderError style logs an error on
    // empty input.
    EXPECT_TRUE(Options::fields().toByteArray(Options()).isEmpty());
    EXPECT_TRUE(Options::fields().fromByteArray(QByteArray()).m_isNull);
    EXPECT_EQ(log.count(), 0);

    Options o;
    o.m_isNull = false;
    o.m_blob = "abc";
    o.m_count = 5000;
    ArgList expected;
    expected.appendByteArray("abc");
    expected.appendInt32(5);
    EXPECT_EQ(Options::fields().toByteArray(o), expected.toByteArray());
    const Options back = Options::fields().fromByteArray(expected.toByteArray());
    EXPECT_TRUE(Options::fields().equal(back, o));
    EXPECT_EQ(Options::fields().toString(back), QStringLiteral("Options[m_blob.size()=3, m_count=5000]"));
}

struct Keyed {
    Colour m_colour = Colour::Red;
    Colour m_logged = Colour::Red;
    // True by default, so the false written in the test below proves that the key was read.
    bool m_flag = true;
    QStringList m_names;
    Inner m_inner;

    static const FieldTable<Keyed>& fields()
    {
        using R = Keyed;
        // The number in front of each entry is its key in the map, and keys need not be
        // consecutive: 4 is not used. Without options there is no null flag, so even a default
        // record prints its members. The hidden entry is written and compared but left out of the
        // text.
        static const FieldTable<R> table("Keyed",
            {
                { 1, &R::m_colour, arg_item::Int8, "m_colour.name()" },
                { 2, &R::m_logged, arg_item::Int8, "m_logged.name()", field::missingAs(-1) },
                { 3, &R::m_flag, arg_item::Bool, "m_flag" },
                { 5, &R::m_names, arg_item::StringList, "m_names" },
                { 6, &R::m_inner, arg_item::ByteArray, "m_inner", field_text::hidden },
            });
        return table;
    }
};

TEST(FieldTableTest, KeyedFormWritesEveryKeyAndReadsKnownOnes)
{
    Keyed k;
    k.m_colour = Colour::Green;
    k.m_flag = false;
    k.m_names = QStringList { "a", "b" };
    k.m_inner.id = 9;
    ArgMap expected;
    expected.setInt8(1, 2);
    // m_logged was not changed, yet its default Red is written as 1: a member at its default is
    // not skipped.
    expected.setInt8(2, 1);
    expected.setBool(3, false);
    expected.setStringList(5, { "a", "b" });
    expected.setByteArray(6, k.m_inner.toByteArray());
    EXPECT_EQ(Keyed::fields().toByteArray(k), expected.toByteArray());
    EXPECT_TRUE(Keyed::fields().equal(Keyed::fields().fromByteArray(expected.toByteArray()), k));
    EXPECT_EQ(Keyed::fields().toString(k),
        QStringLiteral("Keyed[m_colour.name()=Green, m_logged.name()=Red, m_flag=false, m_names={a, b}]"));

    // Missing, wrongly typed and unknown keys: defaults, except the missing-key rule, which
    // reads -1 and so logs through fromInt.
    ArgMap sparse;
    sparse.setString(3, "not a bool");
    sparse.setInt32(40, 1);
    LogCapture log;
    // Keys 1 and 2 are both absent, with different results: m_colour keeps its default Red, while
    // m_logged goes through fromInt(-1), logs and becomes Unknown. The text under key 3 does not
    // fit a Bool, so m_flag stays true, and nothing is logged for that.
    const Keyed read = Keyed::fields().fromByteArray(sparse.toByteArray());
    EXPECT_EQ(read.m_colour, Colour(Colour::Red));
    EXPECT_EQ(read.m_logged, Colour(Colour::Unknown));
    EXPECT_TRUE(read.m_flag);
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Unexpected value: -1" });

    // Bytes that are no ArgMap: false and the target untouched, nothing logged.
    log.clear();
    Keyed untouched = k;
    EXPECT_FALSE(Keyed::fields().fromByteArray(QByteArray("\xFF", 1), &untouched));
    EXPECT_TRUE(Keyed::fields().equal(untouched, k));
    EXPECT_EQ(log.count(), 0);
}

// A trailing item read only when the list has exactly its length; a longer list leaves it
// unread, as a layout with more items of another meaning would.
struct Exact {
    qint32 m_a = 0;
    // A default of -1 tells an unread item from one that was read, as the test puts only positive
    // numbers in the list.
    qint32 m_b = -1;
    static const FieldTable<Exact>& fields()
    {
        static const FieldTable<Exact> table("Exact",
            {
                { &Exact::m_a, arg_item::Int32, "m_a" },
                { &Exact::m_b, arg_item::Int32, "m_b", field::optionalWithExactly(2) },
            });
        return table;
    }
};

TEST(FieldTableTest, OptionalItemForExactlyOneLength)
{
    ArgList list;
    for (const qint32 n : { 1, 2, 3 }) {
        // The list grows by one item per round: (1), (1, 2), (1, 2, 3). Only the second has
        // exactly two items, so m_b is 2 there and keeps -1 in the other rounds.
        list.appendInt32(n);
        Exact e;
        ASSERT_TRUE(Exact::fields().read(list, &e));
        EXPECT_EQ(e.m_b, n == 2 ? 2 : -1) << n;
    }
}

// Logic that walks the members of one type (merging permission layers) finds them in order.
TEST(FieldTableTest, MembersOfOneType)
{
    // The result holds pointers to members, not values, so it can be applied to any Keyed. They
    // come in the order of the table; a type that no field has gives an empty list.
    const QList<Colour Keyed::*> colours = Keyed::fields().membersOfType<Colour>();
    ASSERT_EQ(colours.size(), 2);
    EXPECT_EQ(colours.at(0), &Keyed::m_colour);
    EXPECT_EQ(colours.at(1), &Keyed::m_logged);
    EXPECT_TRUE(Keyed::fields().membersOfType<qint64>().isEmpty());
}

// Fields that a family of records shares, put in front of each record's own at run time.
struct Tagged {
    qint32 m_tag = 0;
};
struct TaggedName : Tagged {
    QString m_name;
};

TEST(FieldTableTest, TableFromAListAssembledAtRunTime)
{
    using R = TaggedName;
    // A pointer to a member of the base converts to one of the derived type, which lets the shared
    // field stand in a table for TaggedName.
    QList<Field<R>> fields { { &Tagged::m_tag, arg_item::Int32, "m_tag" } };
    // Item counts cover the whole assembled list, so the name is item 2 behind the shared tag.
    // Putting another field in front would require a higher number here.
    fields.append({ &R::m_name, arg_item::String, "m_name", field::optionalFrom(2) });
    const FieldTable<R> table("TaggedName", fields);

    R record;
    record.m_tag = 7;
    record.m_name = QStringLiteral("kim");
    ArgList expected;
    expected.appendInt32(7);
    expected.appendString(QStringLiteral("kim"));
    EXPECT_EQ(table.toArgList(record).toByteArray(), expected.toByteArray());
    EXPECT_EQ(table.toString(record), QStringLiteral("TaggedName[m_tag=7, m_name=kim]"));

    ArgList tagOnly;
    // One item is enough for the required tag; the optional name is missing and stays empty.
    tagOnly.appendInt32(9);
    R read;
    ASSERT_TRUE(table.read(tagOnly, &read));
    EXPECT_EQ(read.m_tag, 9);
    EXPECT_TRUE(read.m_name.isEmpty());
}

// A record that must refuse an undefined number later, and prints its null flag under a
// name of its own.
struct Painted {
    bool m_isNull = true;
    Colour m_colour;
    // Set by the table whenever m_colour is read, but not itself a field: it is neither written
    // nor printed.
    bool m_isColourUndefined = false;

    static const FieldTable<Painted>& fields()
    {
        using R = Painted;
        static const FieldTable<R> table("Painted",
            {
                { &R::m_colour, arg_item::Int8, "m_colour.name()", field::undefinedFlag(&R::m_isColourUndefined) },
            },
            { .nullFlag = &R::m_isNull, .nullFlagLabel = "isNull()" });
        return table;
    }
};

TEST(FieldTableTest, UndefinedNumberIsRememberedBesideTheFallback)
{
    const auto read = [](qint8 number) {
        ArgList list;
        list.appendInt8(number);
        Painted painted;
        // Only the round with number 2 starts with the flag set. Since 2 is defined, the read must
        // clear it.
        painted.m_isColourUndefined = number == 2; // stale: every read sets it
        // This lambda returns a value, and the fatal ASSERT macros work only in functions
        // returning void.
        EXPECT_TRUE(Painted::fields().read(list, &painted));
        return painted;
    };
    LogCapture log;
    // The number 9 gives Unknown just as an undefined number does, but the flag stays false and
    // nothing is logged.
    for (const qint8 number : { 1, 2, 9 }) {
        const Painted painted = read(number);
        EXPECT_EQ(int(painted.m_colour.value()), number);
        EXPECT_FALSE(painted.m_isColourUndefined) << int(number);
    }
    EXPECT_EQ(log.count(), 0);
    // The fallback, Unknown, is itself defined: only the number read tells them apart.
    for (const qint8 number : { 7, -1 }) {
        const Painted painted = read(number);
        EXPECT_EQ(painted.m_colour, Colour(Colour::Unknown));
        EXPECT_TRUE(painted.m_isColourUndefined) << int(number);
    }
    EXPECT_EQ(log.texts(QtCriticalMsg), (QStringList { "Unexpected value: 7", "Unexpected value: -1" }));
}

TEST(FieldTableTest, NullFlagUnderAnotherLabelIsAlwaysPrinted)
{
    Painted painted;
    // With a label of its own the flag is printed like a field, and the members follow even for a
    // null record, where Record prints only Record[Null].
    EXPECT_EQ(Painted::fields().toString(painted), QStringLiteral("Painted[isNull()=true, m_colour.name()=Unknown]"));
    painted.m_isNull = false;
    painted.m_colour = Colour::Red;
    EXPECT_EQ(Painted::fields().toString(painted), QStringLiteral("Painted[isNull()=false, m_colour.name()=Red]"));
}

// A member type without equality (a message's record, say) still travels and prints; only
// equal() needs it.
struct Uncomparable {
    // The type has the byte and text conversions that a table uses, but no operator==. A Holder
    // can thus be written, read and printed.
    QByteArray bytes;
    QByteArray toByteArray() const { return bytes; }
    static Uncomparable fromByteArray(const QByteArray& b) { return { b }; }
    QString toString() const { return QString::number(bytes.size()); }
};
struct Holder {
    Uncomparable m_payload;
};

TEST(FieldTableTest, MembersWithoutEqualityTravel)
{
    const FieldTable<Holder> table("Holder", { { &Holder::m_payload, arg_item::ByteArray, "m_payload.size()" } });
    Holder holder;
    holder.m_payload.bytes = "abc";
    Holder back;
    ASSERT_TRUE(table.read(table.toArgList(holder), &back));
    EXPECT_EQ(back.m_payload.bytes, QByteArray("abc"));
    // The label is only text. The 3 comes from the member's own toString(), which returns the
    // number of bytes.
    EXPECT_EQ(table.toString(back), QStringLiteral("Holder[m_payload.size()=3]"));
}

} // namespace field_table_test
