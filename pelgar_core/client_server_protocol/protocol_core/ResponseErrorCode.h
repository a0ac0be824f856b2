#pragma once

#include <QString>
#include <QtGlobal>

namespace client_server_protocol {

// How a request ended: one signed byte.
class ResponseErrorCode {
public:
    enum Value : qint8 {
        NoError = 0,
        CommonError = 1,
        ClientError = 2,
        ServerError = 3,
    };

    ResponseErrorCode(Value value = NoError)
        : m_value(value)
    {
    }
    // Stores the number unchecked.
    explicit ResponseErrorCode(qint8 value)
        : m_value(value)
    {
    }

    // CommonError, logged, for an undefined number.
    static ResponseErrorCode fromInt(int value);

    qint8 value() const { return m_value; }
    // The number in decimal, logged, for an undefined value.
    QString name() const;

    bool operator==(const ResponseErrorCode& other) const { return m_value == other.m_value; }

private:
    qint8 m_value;
};

} // namespace client_server_protocol
