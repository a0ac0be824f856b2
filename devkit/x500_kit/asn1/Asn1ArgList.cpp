/*
 * Encodes and decodes a run of ASN.1 tag-length-value elements, held as one byte array plus the
 * offset at which each element starts. The typed writers reduce their value to content octets and
 * pass them to one append, and a nested list goes in as the bytes it has already encoded. In the
 * other direction the bytes are split at the top level only, and the typed readers fetch content
 * by index after checking the tag. Nested content is split when it is read as a list of its own.
 */
#include "Asn1ArgList.h"

#include "Asn1Length.h"
#include "Asn1Tag.h"

namespace asn1_kit_impl {

// Two's complement, most significant octet first, in the fewest octets that keep the sign.
QByteArray integerContent(qint32 value)
{
    QByteArray bytes;
    // All four octets are written first, then redundant leading ones are cut: 128 gives 00 00 00
    // 80 and ends as 00 80, because 80 alone would read as -128. -1 ends as a single FF, and 0
    // keeps one 00.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.append(static_cast<char>((static_cast<quint32>(value) >> shift) & 0xFF));
    }
    while (bytes.size() > 1) {
        const auto first = static_cast<quint8>(bytes.at(0));
        const auto second = static_cast<quint8>(bytes.at(1));
        if ((first == 0x00 && second < 0x80) || (first == 0xFF && second >= 0x80)) {
            bytes.remove(0, 1);
        } else {
            break;
        }
    }
    return bytes;
}

} // namespace asn1_kit_impl

void Asn1ArgList::append(const Asn1Tag& tag, QByteArrayView content)
{
    // Taken before the data grows, so that it marks the element's tag. Offsets and data must
    // change together, since an element's end is found from the next offset.
    m_offsets.append(m_data.size());
    m_data.append(tag.toByteArray());
    m_data.append(Asn1Length(static_cast<quint32>(content.size())).toByteArray());
    m_data.append(content);
}

void Asn1ArgList::appendBoolean(bool value)
{
    append(Asn1Tag::boolean(), QByteArray(1, value ? '\xFF' : '\x00'));
}

void Asn1ArgList::appendEnumerated(qint32 value)
{
    append(Asn1Tag::enumerated(), asn1_kit_impl::integerContent(value));
}

void Asn1ArgList::appendInteger(qint32 value)
{
    append(Asn1Tag::integer(), asn1_kit_impl::integerContent(value));
}

void Asn1ArgList::appendNull()
{
    append(Asn1Tag::null(), QByteArrayView());
}

void Asn1ArgList::appendOctetString(const QByteArray& value)
{
    append(Asn1Tag::octetString(), value);
}

void Asn1ArgList::appendOctetString(const QString& value)
{
    append(Asn1Tag::octetString(), value.toUtf8());
}

void Asn1ArgList::appendSequence(const Asn1ArgList& list)
{
    append(Asn1Tag::sequence(), list.m_data);
}

void Asn1ArgList::appendSet(const Asn1ArgList& list)
{
    append(Asn1Tag::set(), list.m_data);
}

void Asn1ArgList::appendContextSpecific(int number, const Asn1ArgList& list)
{
    append(Asn1Tag(Asn1Tag::ContextSpecific, Asn1Tag::Constructed, number), list.m_data);
}

void Asn1ArgList::appendContextSpecific(int number, const QString& value)
{
    // The context tag replaces the string's own, so the number alone tells a reader that this is
    // text.
    append(Asn1Tag(Asn1Tag::ContextSpecific, Asn1Tag::Primitive, number), value.toUtf8());
}

// The size is set only once tag and length are readable, even when content is still missing: 04 05
// 61 62 is Incomplete with size 7. In the other cases it is left as it was.
Asn1ArgList::ElementState Asn1ArgList::firstElement(QByteArrayView bytes, qint64* size)
{
    QByteArrayView view = bytes;
    if (Asn1Tag::takeFromByteArray(view).isNull()) {
        // Only an empty view or a lone 1F octet may still become a tag.
        const bool mayGrow = view.isEmpty() || (view.size() == 1 && (static_cast<quint8>(view.at(0)) & 0x1F) == 0x1F);
        // The mask ignores the class and constructed bits, so a lone 3F or BF also waits for more.
        return mayGrow ? ElementState::Incomplete : ElementState::Malformed;
    }
    if (view.isEmpty()) {
        return ElementState::Incomplete;
    }
    const auto first = static_cast<quint8>(view.at(0));
    // Below 80 the octet is the length itself; otherwise its low bits count the length octets that
    // follow, two for 82. A bare 80, the indefinite form, gives zero and is refused.
    const int count = first < 0x80 ? 0 : first & 0x7F;
    if (first >= 0x80 && (count < 1 || count > 4)) {
        Asn1Length::fromByteArray(view); // logs the octet count it cannot read
        return ElementState::Malformed;
    }
    if (view.size() < count + 1) {
        return ElementState::Incomplete;
    }
    const qint64 headerSize = bytes.size() - view.size();
    const Asn1Length length = Asn1Length::takeFromByteArray(view);
    // Summed in 64 bits, so a length near the 32-bit limit cannot wrap.
    const qint64 total = headerSize + length.size() + static_cast<qint64>(length.value());
    if (total > bytes.size()) {
        *size = total;
        return ElementState::Incomplete;
    }
    *size = total;
    return ElementState::Complete;
}

// Succeeds only when whole elements fill the input exactly, and leaves the output untouched
// otherwise. Empty input gives an empty list.
bool Asn1ArgList::fromByteArray(const QByteArray& bytes, Asn1ArgList* out)
{
    QList<qint64> offsets;
    qint64 consumed = 0;
    while (consumed < bytes.size()) {
        qint64 size = 0;
        if (firstElement(QByteArrayView(bytes).sliced(consumed), &size) != ElementState::Complete) {
            return false;
        }
        offsets.append(consumed);
        consumed += size;
    }
    out->m_offsets = offsets;
    out->m_data = bytes;
    return true;
}

QByteArrayView Asn1ArgList::elementView(qint64 index) const
{
    // The index must already be checked. With offsets 0 and 3 in 8 bytes, the elements take 3 and
    // 5 bytes.
    const qint64 begin = m_offsets.at(index);
    const qint64 end = index + 1 < m_offsets.size() ? m_offsets.at(index + 1) : m_data.size();
    return QByteArrayView(m_data).sliced(begin, end - begin);
}

bool Asn1ArgList::element(qint64 index, bool withHeader, QByteArray* out) const
{
    if (index < 0 || index >= count()) {
        return false;
    }
    QByteArrayView view = elementView(index);
    if (!withHeader) {
        // Each call moves the view past what it read, so tag must come before length and the
        // content is left.
        if (Asn1Tag::takeFromByteArray(view).isNull() || Asn1Length::takeFromByteArray(view).isNull()) {
            return false;
        }
    }
    *out = view.toByteArray();
    return true;
}

// The result points into this list's data and holds only while that stays unchanged.
bool Asn1ArgList::value(qint64 index, const Asn1Tag& expected, QByteArrayView* out) const
{
    if (index < 0 || index >= count()) {
        return false;
    }
    QByteArrayView view = elementView(index);
    const Asn1Tag tag = Asn1Tag::takeFromByteArray(view);
    if (tag.isNull() || tag != expected) {
        return false;
    }
    const Asn1Length length = Asn1Length::takeFromByteArray(view);
    if (length.isNull() || static_cast<qint64>(length.value()) > view.size()) {
        return false;
    }
    *out = view.first(static_cast<qsizetype>(length.value()));
    return true;
}

bool Asn1ArgList::readNumber(qint64 index, const Asn1Tag& expected, qint32* out) const
{
    QByteArrayView content;
    if (!value(index, expected, &content) || content.isEmpty() || content.size() > 4) {
        return false;
    }
    // Sign-extend from the first octet.
    quint32 number = static_cast<quint8>(content.at(0)) >= 0x80 ? 0xFFFFFFFFu : 0u;
    // FF 7F starts from all ones and ends as FFFFFF7F, which is -129; 00 80 starts from zero and
    // gives 128.
    for (char octet : content) {
        number = (number << 8) | static_cast<quint8>(octet);
    }
    *out = static_cast<qint32>(number);
    return true;
}

bool Asn1ArgList::readEnumerated(qint64 index, qint32* out) const
{
    return readNumber(index, Asn1Tag::enumerated(), out);
}

bool Asn1ArgList::readInteger(qint64 index, qint32* out) const
{
    return readNumber(index, Asn1Tag::integer(), out);
}

bool Asn1ArgList::readOctetString(qint64 index, QByteArray* out) const
{
    QByteArrayView content;
    if (!value(index, Asn1Tag::octetString(), &content)) {
        return false;
    }
    *out = content.toByteArray();
    return true;
}

bool Asn1ArgList::readOctetString(qint64 index, QString* out) const
{
    QByteArrayView content;
    if (!value(index, Asn1Tag::octetString(), &content)) {
        return false;
    }
    *out = QString::fromUtf8(content);
    return true;
}

bool Asn1ArgList::readSequence(qint64 index, Asn1ArgList* out) const
{
    QByteArrayView content;
    // The content is copied, so the list read out does not depend on this one's bytes.
    return value(index, Asn1Tag::sequence(), &content) && fromByteArray(content.toByteArray(), out);
}

bool Asn1ArgList::readSet(qint64 index, Asn1ArgList* out) const
{
    QByteArrayView content;
    return value(index, Asn1Tag::set(), &content) && fromByteArray(content.toByteArray(), out);
}
