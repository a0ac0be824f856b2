/*
 * Lets one set of parameterized tests serve unrelated enumeration classes by wrapping each class
 * in functions that take and return plain ints and strings. makeEnumerationCase builds such a
 * case, and the fixture at the end hands it to the test bodies in EnumerationTest.cpp.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// What one enumeration class must do: its names in ascending order, its fallback for an
// undefined number, and its three log texts. Any test file instantiates EnumerationTest
// with its own classes through makeEnumerationCase.
struct EnumerationCase {
    const char* className;
    std::function<QList<int>()> numbers;
    std::function<QStringList()> names;
    std::function<int(int)> fromInt;
    std::function<QString(int)> nameOfRaw;
    QList<int> expectedNumbers;
    QStringList expectedNames;
    // Must not be empty: the name test takes its last element.
    QList<int> undefinedNumbers;
    int fallback;
    QString fromIntText;
    QString nameText;
};

// E needs a static values() and fromInt(), a nested Value type, and value() and name() on its
// objects.
template <typename E>
EnumerationCase makeEnumerationCase(const char* className, QList<int> numbers, QStringList names, QList<int> undefined,
    int fallback, const char* fromIntText, const char* nameText = "Unexpected m_value:")
{
    return EnumerationCase {
        className,
        [] {
            QList<int> list;
            for (const E& e : E::values()) {
                list.append(int(e.value()));
            }
            return list;
        },
        [] {
            QStringList list;
            for (const E& e : E::values()) {
                list.append(e.name());
            }
            return list;
        },
        [](int number) { return int(E::fromInt(number).value()); },
        [](int number) { return E(typename E::Value(number)).name(); },
        numbers,
        names,
        undefined,
        fallback,
        QString::fromLatin1(fromIntText),
        QString::fromLatin1(nameText),
    };
}

// gtest finds this by its name when it prints a parameter.
inline void PrintTo(const EnumerationCase& c, std::ostream* os)
{
    *os << c.className;
}

// gtest uses the result in the test name, so className must be unique within one instantiation and
// contain only letters, digits or underscores.
inline std::string enumerationCaseName(const testing::TestParamInfo<EnumerationCase>& info)
{
    return std::string(info.param.className);
}

class EnumerationTest : public testing::TestWithParam<EnumerationCase> { };
