#pragma once

#include <QMetaType>
#include <QString>

// How one queued mail ended.
class SmtpClientError {
public:
    enum Value : int {
        NoError = 0,
        ConnectionError = 1,
        AuthError = 2,
        SmtpServerError = 3,
        InconsistentStateError = 4,
    };

    SmtpClientError() = default;
    SmtpClientError(Value value)
        : m_value(value)
    {
    }
    static SmtpClientError fromInt(int value);

    int value() const { return m_value; }
    // "Unknown(N)", logged, for a value outside the list.
    QString name() const;
    // The text shown to administrators; empty for NoError.
    QString text() const;

    friend bool operator==(SmtpClientError a, SmtpClientError b) { return a.m_value == b.m_value; }

private:
    int m_value = NoError;
};
Q_DECLARE_METATYPE(SmtpClientError)
