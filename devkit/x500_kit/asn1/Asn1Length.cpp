/*
 * Converts a BER definite length to its octets and back. A value up to 127 is one octet; a larger
 * one is an octet holding 0x80 plus the count of value octets, then the value, high octet first.
 * The count is stored beside the value, so what was read can be written back in the same form.
 */
#include "Asn1Length.h"

#include <QDebug>

// Three value octets are not chosen: 70000 does not fit in two, so it takes four.
Asn1Length::Asn1Length(quint32 value)
    : m_isNull(false)
    , m_octetCount(value <= 127 ? 0
              : value <= 0xFF   ? 1
              : value <= 0xFFFF ? 2
                                : 4)
    , m_value(value)
{
}

Asn1Length::Asn1Length(int octetCount, quint32 value)
    : m_isNull(false)
    , m_octetCount(octetCount)
    , m_value(value)
{
}

QByteArray Asn1Length::toByteArray() const
{
    if (m_isNull || m_octetCount < 0 || m_octetCount > 4) {
        return QByteArray();
    }
    if (m_octetCount == 0) {
        return QByteArray(1, static_cast<char>(m_value));
    }
    // Traced for 300 (0x012C): two value octets, so the result is 0x82 0x01 0x2C.
    QByteArray bytes(1, static_cast<char>(0x80 | m_octetCount));
    for (int shift = (m_octetCount - 1) * 8; shift >= 0; shift -= 8) {
        bytes.append(static_cast<char>((m_value >> shift) & 0xFF));
    }
    return bytes;
}

Asn1Length Asn1Length::fromByteArray(QByteArrayView bytes)
{
    if (bytes.isEmpty()) {
        return Asn1Length();
    }
    const auto first = static_cast<quint8>(bytes.at(0));
    if (first < 0x80) {
        return Asn1Length(0, first);
    }
    const int count = first & 0x7F;
    if (count < 1 || count > 4) {
        qCritical().noquote() << "Unsupported Length octets number:" << count;
        return Asn1Length();
    }
    // A length cut short reads as null without a log line, since the rest may still arrive.
    if (bytes.size() < count + 1) {
        return Asn1Length();
    }
    quint32 value = 0;
    for (int i = 1; i <= count; ++i) {
        value = (value << 8) | static_cast<quint8>(bytes.at(i));
    }
    return Asn1Length(count, value);
}

Asn1Length Asn1Length::takeFromByteArray(QByteArrayView& view)
{
    const Asn1Length length = fromByteArray(view);
    if (!length.isNull()) {
        view = view.sliced(length.size());
    }
    return length;
}
