#pragma once

#include "UserNameInputValidator.h"

class Engine;

// The server's user-name rule: the toolkit's rule, and no account may already hold the name.
class PelgarUserNameInputValidator : public UserNameInputValidator {
public:
    PelgarUserNameInputValidator(Engine* engine, QObject* parent = nullptr);

    InputValidationResult validate(const QString& text) const override;

private:
    Engine* m_engine;
};
