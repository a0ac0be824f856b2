#pragma once

#include "AbstractInputValidator.h"

// Passwords: 1 to 128 characters; unless the mode is 0, only printable ASCII (33..126),
// and an acceptable password is rated with its strength (any strength is accepted).
class PasswordInputValidator : public AbstractInputValidator {
public:
    explicit PasswordInputValidator(qint32 mode, QObject* parent = nullptr);

    InputValidationResult validate(const QString& text) const override;
    QString ruleText() const override;

private:
    qint32 m_mode;
};
