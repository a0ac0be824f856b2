#pragma once

#include <QObject>

#include "InputValidationResult.h"

// Checks one user input; this base class checks the length only (in UTF-16 code units).
class AbstractInputValidator : public QObject {
public:
    AbstractInputValidator(qint32 minLength, qint32 maxLength, QObject* parent = nullptr);

    virtual InputValidationResult validate(const QString& text) const;
    // The rule as one sentence for the user.
    virtual QString ruleText() const;

    qint32 minLength() const { return m_minLength; }
    qint32 maxLength() const { return m_maxLength; }

protected:
    // Every validator shows its messages in this colour, whatever the outcome.
    static QString errorColor();

private:
    qint32 m_minLength;
    qint32 m_maxLength;
};
