#pragma once

#include <QByteArray>
#include <QByteArrayView>

// A definite BER length.
class Asn1Length {
public:
    // The null length.
    Asn1Length() = default;
    // The short form up to 127, else the fewest of 1, 2 or 4 value octets.
    explicit Asn1Length(quint32 value);

    bool isNull() const { return m_isNull; }
    // 0 for the short form, else the number of value octets (1 to 4); -1 when null.
    int octetCount() const { return m_octetCount; }
    quint32 value() const { return m_value; }
    // The size of toByteArray.
    int size() const { return m_isNull ? 0 : 1 + m_octetCount; }

    // Keeps the octet count it was read with, so a non-minimal length is written back alike.
    QByteArray toByteArray() const;
    // Reads the length at the front, leaving the bytes alone. Long forms of 1 to 4 octets;
    // the indefinite form and longer ones are logged and read as null.
    static Asn1Length fromByteArray(QByteArrayView bytes);
    static Asn1Length takeFromByteArray(QByteArrayView& view);

private:
    Asn1Length(int octetCount, quint32 value);

    bool m_isNull = true;
    int m_octetCount = -1;
    quint32 m_value = 0;
};
