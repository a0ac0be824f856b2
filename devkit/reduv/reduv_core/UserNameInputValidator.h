#pragma once

#include "AbstractInputValidator.h"

// User names: 1 to 128 printable ASCII characters (33..126).
class UserNameInputValidator : public AbstractInputValidator {
public:
    explicit UserNameInputValidator(QObject* parent = nullptr);

    // The result's input holds the name without the disallowed characters.
    InputValidationResult validate(const QString& text) const override;
    QString ruleText() const override;
};
