#pragma once

#include <QString>

// One name/value pair: a header line, a query item or a Content-Disposition parameter. The null
// value is what a lookup returns when nothing matched.
class HttpHeader {
public:
    HttpHeader() = default;
    HttpHeader(const QString& name, const QString& value)
        : m_isNull(false)
        , m_name(name)
        , m_value(value)
    {
    }

    bool isNull() const { return m_isNull; }
    const QString& name() const { return m_name; }
    const QString& value() const { return m_value; }

private:
    bool m_isNull = true;
    QString m_name;
    QString m_value;
};
