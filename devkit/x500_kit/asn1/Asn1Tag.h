#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The identifier octets of one BER element.
class Asn1Tag {
public:
    enum Class { Universal = 0, Application = 1, ContextSpecific = 2, Private = 3 };
    enum Form { Primitive = 0, Constructed = 1 };

    // The null tag.
    Asn1Tag() = default;
    Asn1Tag(int tagClass, int form, int number);

    bool isNull() const { return m_isNull; }
    int tagClass() const { return m_class; }
    int form() const { return m_form; }
    int number() const { return m_number; }

    // Empty for a number above 127: no caller needs one.
    QByteArray toByteArray() const;
    // Reads the identifier at the front of the view and removes it; a null tag, the view
    // untouched, when none can be read.
    static Asn1Tag takeFromByteArray(QByteArrayView& view);

    // The null flag takes no part.
    bool operator==(const Asn1Tag& other) const
    {
        return m_class == other.m_class && m_form == other.m_form && m_number == other.m_number;
    }
    bool operator!=(const Asn1Tag& other) const { return !(*this == other); }

    static const Asn1Tag& boolean();
    static const Asn1Tag& integer();
    static const Asn1Tag& octetString();
    static const Asn1Tag& null();
    static const Asn1Tag& enumerated();
    static const Asn1Tag& sequence();
    static const Asn1Tag& set();
    // The encoded SEQUENCE identifier, the first octet of every LDAP message.
    static const QByteArray& sequenceIdentifier();

private:
    bool m_isNull = true;
    int m_class = -1;
    int m_form = -1;
    int m_number = 0;
};
