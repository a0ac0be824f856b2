/*
 * Adds a check for taken names to the inherited name rule. The inherited result is returned
 * unchanged unless the name passes that rule and an account already has it.
 */
#include "PelgarUserNameInputValidator.h"

#include "Engine.h"
#include "User.h"
#include "UserEngine.h"

PelgarUserNameInputValidator::PelgarUserNameInputValidator(Engine* engine, QObject* parent)
    : UserNameInputValidator(parent)
    , m_engine(engine)
{
}

InputValidationResult PelgarUserNameInputValidator::validate(const QString& text) const
{
    const InputValidationResult result = UserNameInputValidator::validate(text);
    // The lookup runs only for text that passed the inherited rule; a null user means the name is
    // free.
    if (!result.isValid() || m_engine->userEngine()->userByUserName(text).isNull()) {
        return result;
    }
    return InputValidationResult(false, text,
        QStringLiteral("The \"") + text + QStringLiteral("\" username is already taken"), QStringLiteral("#ff0000"));
}
