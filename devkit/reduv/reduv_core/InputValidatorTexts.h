#pragma once

#include <QMap>
#include <QString>

// The user-visible texts of the input validators, one map from language number to text
// per message. Only the language numbers listed below carry texts.
class InputValidatorTexts {
public:
    using LanguageMap = QMap<qint32, QString>;

    enum Language : qint32 {
        German = 0,
        English = 1,
        French = 3,
        Russian = 6,
        Turkish = 7,
        Chinese = 9,
    };

    InputValidatorTexts() = delete;

    // The process-wide language; nothing in the server changes it.
    static qint32 currentLanguage();

    // The text of the current language, else the English one, else an empty string.
    static QString translated(const LanguageMap& texts);

    static const LanguageMap& lengthRangeText();
    static const LanguageMap& tooShortText();
    static const LanguageMap& tooLongText();
    static const LanguageMap& userNameRuleText();
    static const LanguageMap& userNameCharactersText();
    static const LanguageMap& passwordRuleText();
    static const LanguageMap& passwordCharactersText();
    static const LanguageMap& strengthCaption();
    // The label of a password strength level 0..5; an empty map for any other level.
    static const LanguageMap& strengthLevelLabel(qint32 level);
};
