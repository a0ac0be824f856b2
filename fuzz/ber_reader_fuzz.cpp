// Any bytes through the BER reader: the split, the first-element probe and every typed reader
// on every element, nested lists included; nothing may read outside the input.
#include "Asn1ArgList.h"
#include "Asn1Length.h"
#include "Asn1Tag.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace ber_reader_fuzz {

// Tries the typed readers on every element whatever its real type; their refusals are expected and
// ignored, since only a crash or a bad read matters here.
void readAll(const Asn1ArgList& list, int depth)
{
    for (qint64 i = 0; i < list.count(); ++i) {
        qint32 number = 0;
        QByteArray bytes;
        QString text;
        Asn1ArgList nested;
        list.readInteger(i, &number);
        list.readEnumerated(i, &number);
        list.readOctetString(i, &bytes);
        list.readOctetString(i, &text);
        list.element(i, false, &bytes);
        // The top list has depth 0, so the deepest call runs at depth 8 and goes no further, which
        // bounds the stack. A set is tried only when the element is not a sequence.
        if (depth < 8 && (list.readSequence(i, &nested) || list.readSet(i, &nested))) {
            readAll(nested, depth + 1);
        }
    }
}

} // namespace ber_reader_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qint64 first = 0;
    const Asn1ArgList::ElementState state = Asn1ArgList::firstElement(bytes, &first);
    Asn1ArgList list;
    const bool isSplit = Asn1ArgList::fromByteArray(bytes, &list);
    // Empty input is exempt because it has no first element to be complete.
    if (isSplit && !bytes.isEmpty() && (state != Asn1ArgList::ElementState::Complete || first > bytes.size())) {
        std::fprintf(stderr, "ber_reader_fuzz: split bytes whose first element is not complete\n");
        std::abort();
    }
    if (isSplit && list.toByteArray() != bytes) {
        std::fprintf(stderr, "ber_reader_fuzz: the split list lost bytes\n");
        std::abort();
    }
    ber_reader_fuzz::readAll(list, 0);
    // Both readers get the same view, so the length is read from where the tag reader left it.
    QByteArrayView view(bytes);
    Asn1Tag::takeFromByteArray(view);
    Asn1Length::takeFromByteArray(view);
    return 0;
}
