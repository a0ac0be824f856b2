/*
 * Pins the exact text that ToStringBuilder assembles from a class name, an optional base text and
 * a chain of add() calls, and the results of StringUtil's helpers for names, lines, numbers and
 * percentages. Expected texts are whole outputs, so separators, brackets and dropped pairs matter
 * as much as values. The class-name tests also capture the log, because bad input shows there as
 * well as in the null result.
 */
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include "LogCapture.h"

#include <QSize>

#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(ToStringBuilderTest, NullRuleAndPairs)
{
    // m_isNull is special only as the first pair: false drops it, and true makes the whole text
    // [Null], whatever is added later.
    EXPECT_EQ(
        ToStringBuilder("HostPort").add("m_isNull", false).add("m_host", "example").add("m_port", "8080").toString(),
        QStringLiteral("HostPort[m_host=example, m_port=8080]"));
    EXPECT_EQ(ToStringBuilder("HostPort").add("m_isNull", true).add("m_host", "example").toString(),
        QStringLiteral("HostPort[Null]"));
    EXPECT_EQ(ToStringBuilder("A").add("m_isNull", false).toString(), QStringLiteral("A[]"));
    EXPECT_EQ(ToStringBuilder("A").toString(), QStringLiteral("A[]"));
    // After another pair, m_isNull is printed like any other name.
    EXPECT_EQ(
        ToStringBuilder("A").add("x", "1").add("m_isNull", true).toString(), QStringLiteral("A[x=1, m_isNull=true]"));
    // Only the exact text "true" means null, so "True" in first place is dropped just as false is.
    EXPECT_EQ(ToStringBuilder("A").add("m_isNull", "True").toString(), QStringLiteral("A[]"));
}

TEST(ToStringBuilderTest, NamesAndValues)
{
    // Only the exact ending ".toString()" is cut from a name; ".name()", a missing pair of
    // parentheses or a capital T leave it whole. An empty value still prints its name and the
    // equals sign, and lists are joined by commas without spaces.
    const QString text = ToStringBuilder("A")
                             .add("m_error.toString()", "E[]")
                             .add("m_status.name()", "Active")
                             .add("m_a.toString", "1")
                             .add("m_b.ToString()", "2")
                             .add("m_empty", QString())
                             .add("m_size", QSize(640, 480))
                             .add("m_ids", QList<qint64> { 3, -8, 12 })
                             .add("m_none", QList<qint64> {})
                             .add("m_c", "ü")
                             .toString();
    EXPECT_EQ(text,
        QStringLiteral("A[m_error=E[], m_status.name()=Active, m_a.toString=1, m_b.ToString()=2, m_empty=, "
                       "m_size=QSize[640x480], m_ids={3,-8,12}, m_none={}, m_c=ü]"));
}

TEST(ToStringBuilderTest, EmptyPairsAndNestedText)
{
    // An empty pair in first place leaves no trace, but after another pair it still takes its
    // separator, which gives "a=1, , b=2".
    EXPECT_EQ(ToStringBuilder("A").add("", "").add("a", "1").toString(), QStringLiteral("A[a=1]"));
    EXPECT_EQ(ToStringBuilder("A").add("a", "1").add("", "").add("b", "2").toString(), QStringLiteral("A[a=1, , b=2]"));

    // The base text ends in two closing brackets. Only the outer class name and the last bracket
    // may go, so that ResponseError[...] stays whole and m_x follows it.
    const QString base = QStringLiteral("Response[m_requestId=5, m_error=ResponseError[m_errorCode.name()=NoError, "
                                        "m_errorText=]]");
    EXPECT_EQ(ToStringBuilder("LoginResponse", base).add("m_x", "1").toString(),
        QStringLiteral("LoginResponse[m_requestId=5, m_error=ResponseError[m_errorCode.name()=NoError, "
                       "m_errorText=], m_x=1]"));
    // A base without content must not leave a leading separator.
    EXPECT_EQ(ToStringBuilder("D", "Base[]").add("m_x", "1").toString(), QStringLiteral("D[m_x=1]"));
    EXPECT_EQ(ToStringBuilder("D", "Base[Null]").toString(), QStringLiteral("D[Null]"));
    // A base text that is not of the form Name[...] is taken over whole, as is "[x]", which has no
    // name before its bracket.
    EXPECT_EQ(ToStringBuilder("D", "plain").add("m_x", "1").toString(), QStringLiteral("D[plain, m_x=1]"));
    EXPECT_EQ(ToStringBuilder("D", "[x]").toString(), QStringLiteral("D[[x]]"));
}

TEST(ToStringBuilderTest, InnerText)
{
    // The inner text runs from the first opening bracket to the closing one at the very end. If
    // the name or that last bracket is missing, the input comes back unchanged.
    EXPECT_EQ(ToStringBuilder::innerText("A[b[c]]"), QStringLiteral("b[c]"));
    EXPECT_EQ(ToStringBuilder::innerText("A[b"), QStringLiteral("A[b"));
    EXPECT_EQ(ToStringBuilder::innerText("[b]"), QStringLiteral("[b]"));
    EXPECT_EQ(ToStringBuilder::innerText("A[]"), QString());
}

TEST(StringUtilTest, ClassNamesFromMethodNames)
{
    // The full name drops the last part and the short name keeps the last part of what remains:
    // "A::B::C" gives "A::B" and then "B". A leading "::" is dropped.
    const struct {
        const char* input;
        const char* full;
        const char* shortName;
    } cases[] = {
        { "client_server_protocol::LoginRequest::toString", "client_server_protocol::LoginRequest", "LoginRequest" },
        { "HostPort::toString", "HostPort", "HostPort" },
        { "A::B::C", "A::B", "B" },
        { "::B::C", "B", "B" },
    };
    LogCapture log;
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::fullClassNameFromFullMethodName(c.input), QString::fromLatin1(c.full));
        EXPECT_EQ(StringUtil::shortClassNameFromFullMethodName(c.input), QString::fromLatin1(c.shortName));
    }
    EXPECT_EQ(log.count(), 0);
}

TEST(StringUtilTest, BadMethodNamesLogAndGiveNull)
{
    LogCapture log;
    // Without "::" there is no class to name. The result is null, not merely empty, so a caller
    // can tell the failure.
    EXPECT_TRUE(StringUtil::shortClassNameFromFullMethodName("toString").isNull());
    EXPECT_TRUE(StringUtil::fullClassNameFromFullMethodName("").isNull());
    EXPECT_EQ(log.texts(QtCriticalMsg),
        (QStringList {
            QStringLiteral("Wrong fullMethodName: \"toString\""), QStringLiteral("fullMethodName is empty") }));
}

namespace text_form_test {
struct Sample {
    // The result is expected without the enclosing namespace.
    QString name() const { return REDUV_SHORT_CLASS_NAME(Sample); }
};
} // namespace text_form_test

TEST(StringUtilTest, MethodNamesFromCompilerSignatures)
{
    EXPECT_EQ(StringUtil::fullMethodNameFromSignature("QString HostPort::toString() const"),
        QStringLiteral("HostPort::toString"));
    EXPECT_EQ(StringUtil::fullMethodNameFromSignature("static QString ns::Foo::bar(int, const QMap<int, int>&)"),
        QStringLiteral("ns::Foo::bar"));
    EXPECT_EQ(StringUtil::fullMethodNameFromSignature("QMap<int, QString> ns::Foo::map() const"),
        QStringLiteral("ns::Foo::map"));
    EXPECT_EQ(StringUtil::fullMethodNameFromSignature("const QString& Foo::ref()"), QStringLiteral("Foo::ref"));
    EXPECT_EQ(StringUtil::fullMethodNameFromSignature("Foo::Foo(QObject*)"), QStringLiteral("Foo::Foo"));
    // The trailing list of template arguments goes, but <T> stays as part of the class name.
    EXPECT_EQ(StringUtil::fullMethodNameFromSignature("QString FlatSet<T>::toString() const [with T = long long int]"),
        QStringLiteral("FlatSet<T>::toString"));
    EXPECT_EQ(text_form_test::Sample().name(), QStringLiteral("Sample"));
}

TEST(StringUtilTest, SplitToLines)
{
    // "\r\n" is one line break, while a lone "\r" or "\n" is one each. The break at the end opens
    // a last, empty line, so three breaks give four entries.
    EXPECT_EQ(StringUtil::splitToLines(QStringLiteral("a\r\nb\rc\n")),
        (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString() }));
    // Empty input gives one empty line, not an empty list.
    EXPECT_EQ(StringUtil::splitToLines(QString()), QStringList { QString() });
}

TEST(StringUtilTest, ToInt64)
{
    // 42 is a marker: a failed conversion must leave the output as it was.
    qint64 value = 42;
    // Blanks are not trimmed, and 9223372036854775808 is one more than the largest qint64.
    for (const char* bad : { "12a", "", " 12", "12 ", "9223372036854775808", "1.5" }) {
        EXPECT_FALSE(StringUtil::toInt64(QString::fromLatin1(bad), &value)) << bad;
        EXPECT_EQ(value, 42);
    }
    // The smallest value has a magnitude one above the largest, so it cannot be parsed as a
    // positive number and then negated.
    EXPECT_TRUE(StringUtil::toInt64(QStringLiteral("-9223372036854775808"), &value));
    EXPECT_EQ(value, std::numeric_limits<qint64>::min());
    // In base 16 this is 15 * 16 + 15 = 255.
    EXPECT_TRUE(StringUtil::toInt64(QStringLiteral("ff"), &value, 16));
    EXPECT_EQ(value, 255);
}

TEST(StringUtilTest, PercentStrings)
{
    // The result has two rounded decimals: 2 / 3 gives 66.67%, and one millionth is 0.0001%, which
    // rounds to 0.00%. A zero total is not divided by but gives the fixed text "00.00%", unlike
    // the "0.00%" of 0 / 5.
    const struct {
        double part;
        double total;
        const char* text;
    } cases[] = {
        { 1, 8, "12.50%" },
        { 1, 3, "33.33%" },
        { 2, 2, "100.00%" },
        { 0, 5, "0.00%" },
        { -1, 4, "-25.00%" },
        { 7, 0, "00.00%" },
        { 2, 3, "66.67%" },
        { 1, 1000000, "0.00%" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::toPercentString(c.part, c.total), QString::fromLatin1(c.text))
            << c.part << "/" << c.total;
    }
}

} // namespace
