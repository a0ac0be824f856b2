/*
 * Keeps a validator's verdict exactly as handed over, with no check that flag, message and colour
 * agree, so that is up to the code that builds it. No setter exists to change it afterwards.
 */
#include "InputValidationResult.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

InputValidationResult::InputValidationResult(
    bool valid, const QString& input, const QString& message, const QString& color)
    : m_isValid(valid)
    , m_input(input)
    , m_message(message)
    , m_color(color)
{
}

QString InputValidationResult::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(InputValidationResult))
        .add(QStringLiteral("m_isValid"), m_isValid)
        .add(QStringLiteral("m_input"), m_input)
        .add(QStringLiteral("m_message"), m_message)
        .add(QStringLiteral("m_color"), m_color)
        .toString();
}
