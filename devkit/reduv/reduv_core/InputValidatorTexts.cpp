/*
 * Holds the validator messages by language and picks the one to show. Each accessor builds its map
 * on the first call and returns a reference to that same static object from then on, so callers
 * may keep the reference. The map goes through translated to become one string, and only then are
 * the numbers put in place of %1 and %2, as PasswordInputValidator::ruleText does. Every language
 * of a message therefore needs the same placeholders.
 */
#include "InputValidatorTexts.h"

#include <array>

namespace {

using LanguageMap = InputValidatorTexts::LanguageMap;

// Every map carries the same language numbers, the unused ones with empty texts, so that a
// lookup of any of them falls back to English.
LanguageMap makeMap(const QString& german, const QString& english, const QString& french, const QString& russian,
    const QString& turkish, const QString& chinese)
{
    // Numbers 2, 4 and 8 have no enumerator and stay empty. Number 5 has no entry at all, which
    // makes no difference to a lookup: QMap::value gives an empty string for a missing key too.
    return LanguageMap {
        { InputValidatorTexts::German, german },
        { InputValidatorTexts::English, english },
        { 2, QString() },
        { InputValidatorTexts::French, french },
        { 4, QString() },
        { InputValidatorTexts::Russian, russian },
        { InputValidatorTexts::Turkish, turkish },
        { 8, QString() },
        { InputValidatorTexts::Chinese, chinese },
    };
}

// For messages without German, French or Chinese text: their entries stay empty, so translated
// would answer in English. All three parameters have the same type, so the compiler does not
// notice swapped languages; the order is English, Russian, Turkish.
LanguageMap makeMap(const QString& english, const QString& russian, const QString& turkish)
{
    return makeMap(QString(), english, QString(), russian, turkish, QString());
}

} // namespace

qint32 InputValidatorTexts::currentLanguage()
{
    // While this returns a constant, the Russian, Turkish and other texts are carried but not
    // picked by translated.
    return English;
}

QString InputValidatorTexts::translated(const LanguageMap& texts)
{
    // An absent key and an empty text both arrive here as an empty string, so one test covers
    // both. An empty map, such as strengthLevelLabel gives for level 6, passes through both
    // lookups and ends as an empty string.
    const QString current = texts.value(currentLanguage());
    if (!current.isEmpty()) {
        return current;
    }
    // Matters only when the current language is not English; otherwise this reads the same entry
    // again.
    const QString english = texts.value(English);
    if (!english.isEmpty()) {
        return english;
    }
    return QString();
}

const LanguageMap& InputValidatorTexts::lengthRangeText()
{
    // The French text has two invisible zero-width spaces before "caractères", so comparing it
    // with a retyped sentence fails. %1 is the lower limit and %2 the upper one in each language.
    static const LanguageMap texts = makeMap(QStringLiteral("Das Feld muss zwischen %1 und %2 Zeichen lang sein."),
        QStringLiteral("The field must be from %1 to %2 characters long."),
        QStringLiteral("Le champ doit contenir entre %1 et %2 \u200B\u200Bcaractères."),
        QStringLiteral("Поле должно иметь длину от %1 до %2 символов."),
        QStringLiteral("Alan %1 ile %2 karakter uzunluğunda olmalıdır."),
        QStringLiteral("该字段的长度必须为 %1 到 %2 个字符。"));
    return texts;
}

const LanguageMap& InputValidatorTexts::tooShortText()
{
    // %1 is the only placeholder here, and it stands for the minimum.
    static const LanguageMap texts = makeMap(QStringLiteral("Muss mindestens %1 Zeichen lang sein"),
        QStringLiteral("Must be min %1 character(s) long"), QStringLiteral("Doit comporter au moins %1 caractères"),
        QStringLiteral("Должно быть не менее %1 символов"), QStringLiteral("En az %1 karakter uzunluğunda olmalıdır"),
        QStringLiteral("长度必须至少为 %1 个字符"));
    return texts;
}

const LanguageMap& InputValidatorTexts::tooLongText()
{
    static const LanguageMap texts = makeMap(QStringLiteral("Darf maximal %1 Zeichen lang sein"),
        QStringLiteral("Must be max %1 character(s) long"), QStringLiteral("Doit contenir au maximum %1 caractère(s)"),
        QStringLiteral("Должно быть не более %1 символов"),
        QStringLiteral("En fazla %1 karakter uzunluğunda olmalıdır"), QStringLiteral("长度不得超过 %1 个字符"));
    return texts;
}

const LanguageMap& InputValidatorTexts::userNameRuleText()
{
    // Adjacent literals are joined into one, so the blank at the end of each first part is what
    // separates the words.
    static const LanguageMap texts
        = makeMap(QStringLiteral("Username must be unique, from %1 to %2 characters long and contain ASCII "
                                 "printable characters only."),
            QStringLiteral("Имя пользователя должно быть уникальным, длиной от %1 до %2 символов и "
                           "содержать только печатные символы ASCII."),
            QStringLiteral("Kullanıcı adı benzersiz olmalı, %1 ile %2 karakter uzunluğunda ve yalnızca "
                           "ASCII yazdırılabilir karakterler içermelidir."));
    return texts;
}

const LanguageMap& InputValidatorTexts::userNameCharactersText()
{
    static const LanguageMap texts = makeMap(QStringLiteral("Use ASCII printable characters only"),
        QStringLiteral("Используйте только печатные символы ASCII"),
        QStringLiteral("Sadece ASCII yazdırılabilir karakterler kullanın"));
    return texts;
}

const LanguageMap& InputValidatorTexts::passwordRuleText()
{
    // The mix of characters is advice: PasswordInputValidator accepts a password of a single class
    // and merely rates it lower.
    static const LanguageMap texts
        = makeMap(QStringLiteral("Password must be from %1 to %2 characters long. It should be mix of upper "
                                 "and lower case Latin letters, numbers and special characters."),
            QStringLiteral("Пароль должен быть длиной от %1 до %2 символов. Он должен состоять из "
                           "заглавных и строчных латинских букв, цифр и специальных символов."),
            QStringLiteral("Şifre %1 ile %2 karakter uzunluğunda olmalıdır. Büyük ve küçük Latin "
                           "harfleri, rakamlar ve özel karakterlerin karışımını içermelidir."));
    return texts;
}

const LanguageMap& InputValidatorTexts::passwordCharactersText()
{
    // Shown as it stands, without arg, so a placeholder added here would reach the user unfilled.
    static const LanguageMap texts = makeMap(QStringLiteral("Use Latin letters, numbers and special characters"),
        QStringLiteral("Используйте латинские буквы, цифры и специальные символы"),
        QStringLiteral("Latin harfleri, rakamlar ve özel karakterler kullanın"));
    return texts;
}

const LanguageMap& InputValidatorTexts::strengthCaption()
{
    // The password validator appends ": " and the level's label, so the caption itself carries no
    // colon.
    static const LanguageMap texts
        = makeMap(QStringLiteral("Strength"), QStringLiteral("Надежность"), QStringLiteral("Dayanıklılık"));
    return texts;
}

const LanguageMap& InputValidatorTexts::strengthLevelLabel(qint32 level)
{
    // The position is the level, in the order of PasswordStrength::Value: index 3 is "Reasonable".
    // A new level needs its label at the matching position.
    static const std::array<LanguageMap, 6> labels = {
        makeMap(QStringLiteral("Unacceptable"), QStringLiteral("Неприемлемый"), QStringLiteral("Kabul edilemez")),
        makeMap(QStringLiteral("Very weak"), QStringLiteral("Очень слабый"), QStringLiteral("Çok zayıf")),
        makeMap(QStringLiteral("Weak"), QStringLiteral("Слабый"), QStringLiteral("Zayıf")),
        makeMap(QStringLiteral("Reasonable"), QStringLiteral("Средний"), QStringLiteral("Makul")),
        makeMap(QStringLiteral("Strong"), QStringLiteral("Сильный"), QStringLiteral("Güçlü")),
        makeMap(QStringLiteral("Very strong"), QStringLiteral("Очень сильный"), QStringLiteral("Çok güçlü")),
    };
    // Static because the function returns a reference, which must outlive the call.
    static const LanguageMap none;
    // Checked while the level is still signed: converted first, -1 would become a huge index.
    if (level < 0 || level >= qint32(labels.size())) {
        return none;
    }
    return labels[size_t(level)];
}
