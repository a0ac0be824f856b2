#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The UTF-8 octets of a text, as assertion values are written.
inline QByteArray toLdapOctets(const QString& text)
{
    return text.toUtf8();
}

// One attribute: its description and its values as octets; the default one is null.
class LdapAttribute {
public:
    LdapAttribute() = default;
    LdapAttribute(const QString& description, const QList<QByteArray>& values)
        : m_isNull(false)
        , m_description(description)
        , m_values(values)
    {
    }

    bool isNull() const { return m_isNull; }
    QString description() const { return m_description; }
    QList<QByteArray> values() const { return m_values; }
    // Each value decoded from UTF-8.
    QStringList stringValues() const
    {
        QStringList texts;
        texts.reserve(m_values.size());
        for (const QByteArray& value : m_values) {
            texts.append(QString::fromUtf8(value));
        }
        return texts;
    }

private:
    bool m_isNull = true;
    QString m_description;
    QList<QByteArray> m_values;
};

// One change of a modify request.
class LdapModifyOption {
public:
    enum Operation { Add = 0, Delete = 1, Replace = 2 };

    LdapModifyOption(int operation, const LdapAttribute& attribute)
        : m_operation(operation)
        , m_attribute(attribute)
    {
    }

    int operation() const { return m_operation; }
    LdapAttribute attribute() const { return m_attribute; }

private:
    int m_operation = Add;
    LdapAttribute m_attribute;
};
