/*
 * Checks the estimate of a password in bits, the level that follows from it, and the name, color
 * and label of each level. The estimate is the number of characters, with runs of one character
 * counted once, times log2 of the pool, to which each character class in use adds its size. The
 * tests of the levels also capture the log, where numbers that are no level are reported.
 */
#include "PasswordStrength.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

struct EntropyCase {
    const char* label;
    QString password;
    double bits;
    PasswordStrength::Value level;
};

void PrintTo(const EntropyCase& c, std::ostream* os)
{
    *os << c.label;
}

class PasswordEntropyTest : public ::testing::TestWithParam<EntropyCase> { };

TEST_P(PasswordEntropyTest, EstimateAndLevel)
{
    const EntropyCase& c = GetParam();
    // The expected bits are rounded to one decimal, hence the tolerance.
    EXPECT_NEAR(PasswordStrength::entropyBits(c.password), c.bits, 0.05);
    EXPECT_EQ(PasswordStrength::compute(c.password).value(), c.level);
}

// "abccdefg" counts as seven letters from a pool of 26: 7 * log2(26) is about 32.9. Thirteen
// digits give 13 * log2(10), about 43.2, and eight characters of all classes give 8 * log2(94),
// about 52.4.
INSTANTIATE_TEST_SUITE_P(Cases, PasswordEntropyTest,
    ::testing::Values(EntropyCase { "empty", QString(), 0.0, PasswordStrength::VeryWeak },
        EntropyCase { "doubledLetter", QStringLiteral("abccdefg"), 32.9, PasswordStrength::Weak },
        // Alternating letters are all kept; only adjacent repeats collapse.
        EntropyCase { "alternating", QStringLiteral("abab"), 18.8, PasswordStrength::VeryWeak },
        EntropyCase { "allClasses", QStringLiteral("aB3$xY7!"), 52.4, PasswordStrength::Reasonable },
        EntropyCase { "oneRepeated", QString(50, u'q'), 4.7, PasswordStrength::VeryWeak },
        EntropyCase { "thirteenDigits", QStringLiteral("1234567890123"), 43.2, PasswordStrength::Weak },
        EntropyCase { "punctuationOnly", QStringLiteral("!/:@[`{~"), 40.0, PasswordStrength::Weak },
        EntropyCase { "strong", QStringLiteral("ABCDEFGHIJKLzz"), 74.1, PasswordStrength::Strong },
        // Outside every class: no pool, no estimate.
        EntropyCase { "noClass", QStringLiteral("éü"), 0.0, PasswordStrength::VeryWeak },
        // Long enough that the power overflows a double; the estimate stays finite.
        EntropyCase { "overflow", QStringLiteral("aB1!").repeated(50), 1310.9, PasswordStrength::VeryStrong }));

TEST(PasswordStrengthTest, NamesColorsAndLabels)
{
    const QStringList names = { "Unacceptable", "VeryWeak", "Weak", "Reasonable", "Strong", "VeryStrong" };
    const QStringList colors = { "#ff0000", "#ff8000", "#ffb000", "#d8d800", "#a8f000", "#00e000" };
    const QStringList labels = { "Unacceptable", "Very weak", "Weak", "Reasonable", "Strong", "Very strong" };
    LogCapture log;
    ASSERT_EQ(PasswordStrength::values().size(), 6);
    // A level's number is also its place in values(), so reordering the levels breaks this loop.
    for (int i = 0; i < 6; ++i) {
        const PasswordStrength strength = PasswordStrength::fromInt(i);
        EXPECT_EQ(strength, PasswordStrength::values().at(i));
        EXPECT_EQ(strength.name(), names.at(i));
        EXPECT_EQ(strength.color(), colors.at(i));
        EXPECT_EQ(strength.displayName(), labels.at(i));
    }
    EXPECT_EQ(log.count(), 0);
}

TEST(PasswordStrengthTest, UndefinedLevels)
{
    LogCapture log;
    EXPECT_EQ(PasswordStrength::fromInt(7).value(), PasswordStrength::Unacceptable);
    EXPECT_EQ(PasswordStrength::fromInt(-1).value(), PasswordStrength::Unacceptable);
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList({ "Unexpected value: 7", "Unexpected value: -1" }));
    // The check below compares the whole log, so the two lines above must be gone.
    log.clear();

    // The constructor takes an undefined number as it is, without the fall back to Unacceptable
    // that fromInt makes.
    const PasswordStrength seven(static_cast<PasswordStrength::Value>(7));
    EXPECT_EQ(seven.name(), QStringLiteral("7"));
    EXPECT_TRUE(seven.color().isNull());
    EXPECT_EQ(seven.displayName(), QStringLiteral("7"));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList({ "Unexpected m_value: 7", "Unexpected m_value: 7" }));
}

} // namespace
