/*
 * Rates a password by estimating its entropy and mapping each 15 bits to one level. The estimate
 * collapses repeated characters, adds up the sizes of the character classes in use and takes
 * length times the logarithm of that pool. The level then selects both the label and the colour,
 * so those tables must follow the order of the enum values.
 */
#include "PasswordStrength.h"

#include "InputValidatorTexts.h"

#include <cmath>

namespace {

const char* const kPasswordStrengthColors[] = { "#ff0000", "#ff8000", "#ffb000", "#d8d800", "#a8f000", "#00e000" };

QString makeClass(char first, char last)
{
    QString text;
    // The last character must stay below 127, the largest signed char, or the loop condition could
    // not become false.
    for (char c = first; c <= last; ++c) {
        text += QLatin1Char(c);
    }
    return text;
}

// Together the four classes are exactly the printable ASCII characters 33..126.
struct CharacterClasses {
    const QString digits = makeClass('0', '9');
    const QString lowerCase = makeClass('a', 'z');
    // The four ranges hold 15, 7, 6 and 4 characters, 32 together, which brings the full pool to
    // 94.
    const QString punctuation = makeClass('!', '/') + makeClass(':', '@') + makeClass('[', '`') + makeClass('{', '~');
    const QString upperCase = makeClass('A', 'Z');
};

const CharacterClasses& characterClasses()
{
    static const CharacterClasses classes;
    return classes;
}

bool containsAnyOf(const QString& text, const QString& characterClass)
{
    for (const QChar c : text) {
        if (characterClass.contains(c)) {
            return true;
        }
    }
    return false;
}

} // namespace

const EnumerationTable& PasswordStrength::table()
{
    static const EnumerationTable table("PasswordStrength",
        {
            { Unacceptable, "Unacceptable" },
            { VeryWeak, "VeryWeak" },
            { Weak, "Weak" },
            { Reasonable, "Reasonable" },
            { Strong, "Strong" },
            { VeryStrong, "VeryStrong" },
        },
        Unacceptable, EnumerationTable::kUnexpectedValue);
    return table;
}

double PasswordStrength::entropyBits(const QString& password)
{
    QString collapsed;
    collapsed.reserve(password.size());
    for (const QChar c : password) {
        // Only neighbours collapse: "aaab1" becomes "ab1", while "abab" keeps its length.
        if (collapsed.isEmpty() || collapsed.back() != c) {
            collapsed += c;
        }
    }

    const CharacterClasses& classes = characterClasses();
    int pool = 0;
    for (const QString* characterClass :
        { &classes.digits, &classes.lowerCase, &classes.punctuation, &classes.upperCase }) {
        // A class counts in full once one of its characters occurs: "ab1" gives 26 + 10 = 36.
        // Characters outside the classes add length but no pool.
        if (containsAnyOf(collapsed, *characterClass)) {
            pool += int(characterClass->size());
        }
    }
    // No known class gives no estimate; the logarithm of 0 would be minus infinity.
    if (pool == 0) {
        return 0.0;
    }

    const double n = double(collapsed.size());
    // With the full pool of 94 this overflows from 157 characters on.
    const double power = std::pow(double(pool), n);
    // Long texts overflow the power; the product form is the same value without it.
    if (!std::isfinite(power)) {
        return n * std::log(double(pool)) / std::log(2.0);
    }
    return std::log(power) / std::log(2.0);
}

PasswordStrength PasswordStrength::compute(const QString& password)
{
    // Clamped before the conversion, so that any estimate converts safely.
    const double level = std::trunc(entropyBits(password) / 15.0);
    // "ab1" has about 15.5 bits, level 1. The lower bound lifts an empty password to VeryWeak;
    // with the full pool, 12 collapsed characters pass 75 bits and reach VeryStrong.
    return PasswordStrength(static_cast<Value>(int(qBound(1.0, level, 5.0))));
}

QString PasswordStrength::displayName() const
{
    if (table().contains(value())) {
        return InputValidatorTexts::translated(InputValidatorTexts::strengthLevelLabel(value()));
    }
    return name();
}

QString PasswordStrength::color() const
{
    // The table check also keeps an undefined level from indexing past the six colours.
    if (table().contains(value())) {
        return QString::fromLatin1(kPasswordStrengthColors[value()]);
    }
    return QString();
}
