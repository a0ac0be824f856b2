/*
 * Checks a password in stages: length, then characters, then strength. The first failing stage
 * decides the message, and the rating needs text that passed the others.
 */
#include "PasswordInputValidator.h"

#include "InputValidatorTexts.h"
#include "PasswordStrength.h"

PasswordInputValidator::PasswordInputValidator(qint32 mode, QObject* parent)
    : AbstractInputValidator(1, 128, parent)
    , m_mode(mode)
{
}

InputValidationResult PasswordInputValidator::validate(const QString& text) const
{
    const InputValidationResult lengthResult = AbstractInputValidator::validate(text);
    // Mode 0 stops after the length check, so its result carries no rating.
    if (m_mode == 0 || !lengthResult.isValid()) {
        return lengthResult;
    }
    for (const QChar c : text) {
        // Space is 32 and thus rejected. Each accepted character belongs to one of the classes
        // PasswordStrength counts.
        if (c.unicode() < 33 || c.unicode() > 126) {
            return InputValidationResult(false, text,
                InputValidatorTexts::translated(InputValidatorTexts::passwordCharactersText()), errorColor());
        }
    }
    const PasswordStrength strength = PasswordStrength::compute(text);
    // Even the lowest rating is valid: "a" yields "Strength: Very weak".
    return InputValidationResult(true, text,
        InputValidatorTexts::translated(InputValidatorTexts::strengthCaption()) + QStringLiteral(": ")
            + strength.displayName(),
        strength.color());
}

QString PasswordInputValidator::ruleText() const
{
    return InputValidatorTexts::translated(InputValidatorTexts::passwordRuleText()).arg(minLength()).arg(maxLength());
}
