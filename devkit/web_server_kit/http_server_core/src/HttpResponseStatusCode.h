#pragma once

#include <QString>

class HttpResponseStatusCode {
public:
    HttpResponseStatusCode(qint32 value = 200)
        : m_value(value)
    {
    }

    qint32 value() const { return m_value; }
    // A code outside 100..599 is logged and gives its own decimal text.
    QString reasonPhrase() const;

    bool operator==(const HttpResponseStatusCode& other) const = default;

private:
    qint32 m_value;
};
