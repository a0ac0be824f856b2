#pragma once

#include <QString>

// The answer of an input validator: whether the text is acceptable, the text as checked,
// a message for the user and the HTML colour ("#rrggbb") to show it in.
class InputValidationResult {
public:
    InputValidationResult(bool valid, const QString& input, const QString& message, const QString& color);

    bool isValid() const { return m_isValid; }
    const QString& input() const { return m_input; }
    const QString& message() const { return m_message; }
    const QString& color() const { return m_color; }

    QString toString() const;

private:
    bool m_isValid;
    QString m_input;
    QString m_message;
    QString m_color;
};
