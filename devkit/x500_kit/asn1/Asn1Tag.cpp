/*
 * Reads and writes the identifier that starts a BER element: class in the top two bits, form in
 * the next, number in the low five. Numbers from 31 to 127 go into a second octet. The shared tags
 * at the end serve both for writing elements and for comparing with what was read.
 */
#include "Asn1Tag.h"

Asn1Tag::Asn1Tag(int tagClass, int form, int number)
    : m_isNull(false)
    , m_class(tagClass)
    , m_form(form)
    , m_number(number)
{
}

QByteArray Asn1Tag::toByteArray() const
{
    // The cast turns a negative number into a huge one, so a single comparison rejects both ends.
    if (static_cast<unsigned>(m_number) > 127) {
        return QByteArray();
    }
    // Application, constructed, number 3 gives 0x40 | 0x20 | 3 = 0x63.
    const char leading = static_cast<char>((m_class << 6) | (m_form << 5));
    if (m_number <= 30) {
        return QByteArray(1, static_cast<char>(leading | m_number));
    }
    QByteArray bytes(1, static_cast<char>(leading | 0x1F));
    bytes.append(static_cast<char>(m_number));
    return bytes;
}

Asn1Tag Asn1Tag::takeFromByteArray(QByteArrayView& view)
{
    if (view.isEmpty()) {
        return Asn1Tag();
    }
    const auto first = static_cast<quint8>(view.at(0));
    int number = first & 0x1F;
    qsizetype size = 1;
    if (number == 0x1F) {
        // Only one octet of a high tag number: LDAP never needs more.
        if (view.size() < 2 || static_cast<quint8>(view.at(1)) >= 0x80) {
            return Asn1Tag();
        }
        number = static_cast<quint8>(view.at(1));
        size = 2;
    }
    const int tagClass = first >> 6;
    // Universal 0 is the end-of-contents marker of indefinite lengths, which are not read;
    // numbered 0 in the other classes is common ([0] of LDAP controls and credentials).
    if (number == 0 && tagClass == Universal) {
        return Asn1Tag();
    }
    // The view moves on after the last check, which is what leaves it untouched on failure.
    view = view.sliced(size);
    return Asn1Tag(tagClass, (first >> 5) & 1, number);
}

const Asn1Tag& Asn1Tag::boolean()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const Asn1Tag tag(Universal, Primitive, 1);
    return tag;
}

const Asn1Tag& Asn1Tag::integer()
{
    static const Asn1Tag tag(Universal, Primitive, 2);
    return tag;
}

const Asn1Tag& Asn1Tag::octetString()
{
    static const Asn1Tag tag(Universal, Primitive, 4);
    return tag;
}

const Asn1Tag& Asn1Tag::null()
{
    static const Asn1Tag tag(Universal, Primitive, 5);
    return tag;
}

const Asn1Tag& Asn1Tag::enumerated()
{
    static const Asn1Tag tag(Universal, Primitive, 10);
    return tag;
}

const Asn1Tag& Asn1Tag::sequence()
{
    static const Asn1Tag tag(Universal, Constructed, 16);
    return tag;
}

const Asn1Tag& Asn1Tag::set()
{
    static const Asn1Tag tag(Universal, Constructed, 17);
    return tag;
}

const QByteArray& Asn1Tag::sequenceIdentifier()
{
    // Universal 0, constructed 0x20 and number 16 make the single octet 0x30.
    static const QByteArray bytes = sequence().toByteArray();
    return bytes;
}
