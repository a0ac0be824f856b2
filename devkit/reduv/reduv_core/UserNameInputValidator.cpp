/*
 * Accepts a name only when both the inherited length check and its own character check pass, in
 * that order. A length failure is returned unchanged, so characters are examined only in text
 * whose length passed.
 */
#include "UserNameInputValidator.h"

#include "InputValidatorTexts.h"

UserNameInputValidator::UserNameInputValidator(QObject* parent)
    : AbstractInputValidator(1, 128, parent)
{
}

InputValidationResult UserNameInputValidator::validate(const QString& text) const
{
    const InputValidationResult lengthResult = AbstractInputValidator::validate(text);
    if (!lengthResult.isValid()) {
        return lengthResult;
    }
    // Keeps the allowed characters in their order: "ab c" gives "abc" with a false verdict, as the
    // space is code 32, just below the range.
    QString reduced;
    reduced.reserve(text.size());
    bool allPrintable = true;
    for (const QChar c : text) {
        if (c.unicode() >= 33 && c.unicode() <= 126) {
            reduced += c;
        } else {
            allPrintable = false;
        }
    }
    const QString message
        = allPrintable ? QString() : InputValidatorTexts::translated(InputValidatorTexts::userNameCharactersText());
    return InputValidationResult(allPrintable, reduced, message, errorColor());
}

QString UserNameInputValidator::ruleText() const
{
    return InputValidatorTexts::translated(InputValidatorTexts::userNameRuleText()).arg(minLength()).arg(maxLength());
}
