/*
 * Checks what the user name and password validators report for a text: whether it is valid, the
 * input handed back, a message and a color. The cases in the tables go through one helper that
 * compares all four parts of the result. Length is judged before characters, and a text of the
 * wrong length gets no further check. The other tests cover the rule texts and the maps behind the
 * messages, which lead from a language number to a string, with 1 both English and the current
 * language.
 */
#include "AbstractInputValidator.h"
#include "InputValidatorTexts.h"
#include "PasswordInputValidator.h"
#include "UserNameInputValidator.h"

#include <gtest/gtest.h>

namespace {

struct ValidationCase {
    const char* label;
    QString text;
    bool valid;
    QString input;
    QString message;
    QString color;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ValidationCase. Failures then show the label and not the bytes of the struct.
void PrintTo(const ValidationCase& c, std::ostream* os)
{
    *os << c.label;
}

// Callers hold validators through the base class.
void expectValidation(const AbstractInputValidator& validator, const ValidationCase& c)
{
    const InputValidationResult result = validator.validate(c.text);
    EXPECT_EQ(result.isValid(), c.valid);
    EXPECT_EQ(result.input(), c.input);
    EXPECT_EQ(result.message(), c.message);
    EXPECT_EQ(result.color(), c.color);
}

class UserNameValidationTest : public ::testing::TestWithParam<ValidationCase> { };

TEST_P(UserNameValidationTest, Validates)
{
    expectValidation(UserNameInputValidator(), GetParam());
}

// The limits 1 and 128 are already filled in; both validators share them.
const QString kTooShort = QStringLiteral("Must be min 1 character(s) long");
const QString kTooLong = QStringLiteral("Must be max 128 character(s) long");
// Valid user names carry this color too, so red alone does not mean that a text was refused.
const QString kRed = QStringLiteral("#ff0000");

// The characters from ! to ~ are allowed, which leaves out the blank. When a character is refused,
// the input comes back without the refused ones: both blanks of "john  doe" go, and "jöhn\t"
// becomes "jhn". The 200 blanks break both rules; the length message wins and the input stays as
// it was.
INSTANTIATE_TEST_SUITE_P(Cases, UserNameValidationTest,
    ::testing::Values(ValidationCase { "empty", QString(), false, QString(), kTooShort, kRed },
        ValidationCase { "one", QStringLiteral("a"), true, QStringLiteral("a"), QString(), kRed },
        ValidationCase { "max", QString(128, u'x'), true, QString(128, u'x'), QString(), kRed },
        ValidationCase { "tooLong", QString(129, u'x'), false, QString(129, u'x'), kTooLong, kRed },
        ValidationCase { "printableEdges", QStringLiteral("!~"), true, QStringLiteral("!~"), QString(), kRed },
        ValidationCase { "blank", QStringLiteral("john  doe"), false, QStringLiteral("johndoe"),
            QStringLiteral("Use ASCII printable characters only"), kRed },
        ValidationCase { "nonAscii", QStringLiteral("jöhn\t"), false, QStringLiteral("jhn"),
            QStringLiteral("Use ASCII printable characters only"), kRed },
        ValidationCase { "lengthBeforeCharacters", QString(200, u' '), false, QString(200, u' '), kTooLong, kRed }));

class PasswordValidationTest : public ::testing::TestWithParam<ValidationCase> { };

TEST_P(PasswordValidationTest, Validates)
{
    expectValidation(PasswordInputValidator(1), GetParam());
}

// Unlike a user name, a refused password is handed back unchanged. An accepted one tells its
// strength by message and color: forty times the same letter is still very weak, while 8, 10 and
// 12 mixed characters climb from Reasonable through Strong to Very strong.
INSTANTIATE_TEST_SUITE_P(Cases, PasswordValidationTest,
    ::testing::Values(ValidationCase { "empty", QString(), false, QString(), kTooShort, kRed },
        ValidationCase { "tooLong", QString(129, u'x'), false, QString(129, u'x'), kTooLong, kRed },
        ValidationCase { "blank", QStringLiteral("pass word"), false, QStringLiteral("pass word"),
            QStringLiteral("Use Latin letters, numbers and special characters"), kRed },
        ValidationCase { "nonAscii", QStringLiteral("paßword"), false, QStringLiteral("paßword"),
            QStringLiteral("Use Latin letters, numbers and special characters"), kRed },
        ValidationCase { "repeatedOne", QString(40, u'z'), true, QString(40, u'z'),
            QStringLiteral("Strength: Very weak"), QStringLiteral("#ff8000") },
        ValidationCase { "doubledLetter", QStringLiteral("abccdefg"), true, QStringLiteral("abccdefg"),
            QStringLiteral("Strength: Weak"), QStringLiteral("#ffb000") },
        ValidationCase { "allClasses", QStringLiteral("aB3$xY7!"), true, QStringLiteral("aB3$xY7!"),
            QStringLiteral("Strength: Reasonable"), QStringLiteral("#d8d800") },
        ValidationCase { "strong", QStringLiteral("aB3$xY7!qW"), true, QStringLiteral("aB3$xY7!qW"),
            QStringLiteral("Strength: Strong"), QStringLiteral("#a8f000") },
        ValidationCase { "longMix", QStringLiteral("aB3$xY7!qW9#"), true, QStringLiteral("aB3$xY7!qW9#"),
            QStringLiteral("Strength: Very strong"), QStringLiteral("#00e000") }));

// Mode 0 leaves out the character check and the strength message, so the blank and the ö pass, but
// an empty password is still too short.
TEST(PasswordInputValidatorTest, ModeZeroChecksLengthOnly)
{
    const PasswordInputValidator validator(0);
    const InputValidationResult result = validator.validate(QStringLiteral("pass wörd"));
    EXPECT_TRUE(result.isValid());
    EXPECT_TRUE(result.message().isEmpty());
    EXPECT_EQ(result.color(), kRed);
    EXPECT_EQ(validator.validate(QString()).message(), kTooShort);
}

// The base class works as a validator by itself and fills the limits from its constructor, here 3
// and 10, into the rule and the message.
TEST(InputValidatorTest, RuleTexts)
{
    EXPECT_EQ(
        AbstractInputValidator(3, 10).ruleText(), QStringLiteral("The field must be from 3 to 10 characters long."));
    EXPECT_EQ(AbstractInputValidator(3, 10).validate(QStringLiteral("ab")).message(),
        QStringLiteral("Must be min 3 character(s) long"));
    EXPECT_EQ(UserNameInputValidator().ruleText(),
        QStringLiteral("Username must be unique, from 1 to 128 characters long and contain "
                       "ASCII printable characters only."));
    EXPECT_EQ(PasswordInputValidator(1).ruleText(),
        QStringLiteral("Password must be from 1 to 128 characters long. It should be mix "
                       "of upper and lower case Latin letters, numbers and special "
                       "characters."));
}

// The lookup stops at English: a map with only Russian gives an empty string, and an empty English
// entry is not replaced by the Turkish one.
TEST(InputValidatorTextsTest, TranslatedFallsBackToEnglishThenEmpty)
{
    using Map = InputValidatorTexts::LanguageMap;
    EXPECT_EQ(InputValidatorTexts::currentLanguage(), 1);
    EXPECT_EQ(InputValidatorTexts::translated(Map { { 0, QStringLiteral("de") }, { 1, QStringLiteral("en") } }),
        QStringLiteral("en"));
    EXPECT_EQ(InputValidatorTexts::translated(Map { { 6, QStringLiteral("ru") } }), QString());
    EXPECT_EQ(InputValidatorTexts::translated(Map { { 1, QString() }, { 7, QStringLiteral("tr") } }), QString());
}

TEST(InputValidatorTextsTest, EveryMapHasTheSameLanguagesAndAnEnglishText)
{
    // Listed in the order keys() returns them, as lists compare element by element. There is no 5.
    const QList<qint32> languages = { 0, 1, 2, 3, 4, 6, 7, 8, 9 };
    QList<const InputValidatorTexts::LanguageMap*> maps
        = { &InputValidatorTexts::lengthRangeText(), &InputValidatorTexts::tooShortText(),
              &InputValidatorTexts::tooLongText(), &InputValidatorTexts::userNameRuleText(),
              &InputValidatorTexts::userNameCharactersText(), &InputValidatorTexts::passwordRuleText(),
              &InputValidatorTexts::passwordCharactersText(), &InputValidatorTexts::strengthCaption() };
    for (qint32 level = 0; level <= 5; ++level) {
        // The maps are kept by address, so each level's label must be a lasting object.
        maps.append(&InputValidatorTexts::strengthLevelLabel(level));
    }
    for (const InputValidatorTexts::LanguageMap* map : maps) {
        EXPECT_EQ(map->keys(), languages);
        EXPECT_FALSE(map->value(1).isEmpty());
        EXPECT_FALSE(map->value(6).isEmpty());
        EXPECT_FALSE(map->value(7).isEmpty());
        // These languages are present as keys but have no words. Since value() is empty for a
        // missing key as well, only the comparison of the keys tells the two apart.
        EXPECT_TRUE(map->value(2).isEmpty() && map->value(4).isEmpty() && map->value(8).isEmpty());
    }
    // Levels run from 0 to 5, and a number past them gives an empty map.
    EXPECT_TRUE(InputValidatorTexts::strengthLevelLabel(6).isEmpty());
}

TEST(InputValidatorTextsTest, LengthTextsInAllLanguages)
{
    const InputValidatorTexts::LanguageMap& range = InputValidatorTexts::lengthRangeText();
    EXPECT_EQ(range.value(0), QStringLiteral("Das Feld muss zwischen %1 und %2 Zeichen lang sein."));
    // The two zero-width spaces are part of the text and are written as escapes because an editor
    // would not show them.
    EXPECT_EQ(range.value(3), QStringLiteral("Le champ doit contenir entre %1 et %2 \u200B\u200Bcaractères."));
    EXPECT_EQ(range.value(9), QStringLiteral("该字段的长度必须为 %1 到 %2 个字符。"));
    EXPECT_EQ(InputValidatorTexts::tooShortText().value(7), QStringLiteral("En az %1 karakter uzunluğunda olmalıdır"));
    EXPECT_EQ(InputValidatorTexts::tooLongText().value(3), QStringLiteral("Doit contenir au maximum %1 caractère(s)"));
    EXPECT_EQ(InputValidatorTexts::strengthCaption().value(6), QStringLiteral("Надежность"));
}

} // namespace
