/*
 * Compares the text's length with two bounds and returns the text with the outcome, a translated
 * message and the colour; ruleText fills the same bounds into its sentence.
 */
#include "AbstractInputValidator.h"

#include "InputValidatorTexts.h"

AbstractInputValidator::AbstractInputValidator(qint32 minLength, qint32 maxLength, QObject* parent)
    : QObject(parent)
    , m_minLength(minLength)
    , m_maxLength(maxLength)
{
}

QString AbstractInputValidator::errorColor()
{
    return QStringLiteral("#ff0000");
}

InputValidationResult AbstractInputValidator::validate(const QString& text) const
{
    // Both bounds are inclusive: with 3 and 5, two units are too short, six too long, and three to
    // five pass.
    if (text.size() < m_minLength) {
        return InputValidationResult(false, text,
            InputValidatorTexts::translated(InputValidatorTexts::tooShortText()).arg(m_minLength), errorColor());
    }
    if (text.size() > m_maxLength) {
        return InputValidationResult(false, text,
            InputValidatorTexts::translated(InputValidatorTexts::tooLongText()).arg(m_maxLength), errorColor());
    }
    return InputValidationResult(true, text, QString(), errorColor());
}

QString AbstractInputValidator::ruleText() const
{
    return InputValidatorTexts::translated(InputValidatorTexts::lengthRangeText()).arg(m_minLength).arg(m_maxLength);
}
