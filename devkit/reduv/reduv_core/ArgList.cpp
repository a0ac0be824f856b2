/*
 * Stores typed values in one byte buffer, each item being a type byte followed by its
 * little-endian payload, and keeps the start of each item in m_offsets. Appending goes through
 * startItem, which checks the size, notes the offset and writes the type byte before the payload
 * follows. Received bytes enter through fromByteArray, where one walk checks the structure and
 * collects the offsets. The getters rely on that: payload tests the index and type, and the read
 * after it makes no bounds test. ArgListTextWriter walks the same bytes again for the text forms.
 */
#include "ArgList.h"

#include "ArgType.h"
#include "ByteArrayUtil.h"
#include "StringUtil.h"

#include <QDebug>
#include <QSize>
#include <QtEndian>

#include <charconv>
#include <cstring>
#include <limits>

namespace {

template <typename T> T argListRead(const char* data)
{
    T value;
    // Items start at any byte offset, so the value is copied out; dereferencing a cast pointer
    // could be a misaligned read.
    std::memcpy(&value, data, sizeof(T));
    return qFromLittleEndian(value);
}

template <typename T> void argListWrite(QByteArray* buffer, T value)
{
    const T le = qToLittleEndian(value);
    buffer->append(reinterpret_cast<const char*>(&le), qsizetype(sizeof(T)));
}

bool argListWalk(const char* data, qint64 size, int depth);

// As a depth: the list was validated when it was parsed or built; nested lists need no
// second check.
constexpr int kArgListValidated = -1;

// The end of the item at p whose payload is not of fixed size, or -1 when the item does
// not fit in `size` bytes, is malformed, or nests deeper than the limit.
qint64 argListVariableItemEnd(const char* data, qint64 size, qint64 p, const ArgType::Descriptor& type, int depth)
{
    const qint64 q = p + 1;
    // Tested before the length is read, which would otherwise run past a buffer cut inside that
    // field.
    if (type.layout == ArgType::Layout::Rejected || q + 4 > size) {
        return -1;
    }
    const qint32 n = argListRead<qint32>(data + q);
    if (n < 0) {
        return -1;
    }
    qint64 end = q + 4;
    switch (type.layout) {
    case ArgType::Layout::Counted:
        // The end may lie beyond size here; the walk notices when its position overshoots. The
        // 64-bit product keeps a huge count from wrapping. An item at p = 0 with n = 3 and 8-byte
        // elements ends at 5 + 24 = 29.
        return end + qint64(n) * type.size;
    case ArgType::Layout::StringList:
        for (qint32 i = 0; i < n; ++i) {
            // Each string needs its own length field, so a huge n with few bytes behind it fails
            // here early instead of looping n times.
            if (end + 4 > size) {
                return -1;
            }
            const qint32 length = argListRead<qint32>(data + end);
            if (length < 0) {
                return -1;
            }
            end += 4 + qint64(length);
        }
        return end;
    case ArgType::Layout::Nested:
        end += n;
        if (depth == kArgListValidated) {
            return end;
        }
        // The range is checked first because the inner walk reads up to n bytes; the depth limit
        // bounds the recursion.
        if (end > size || depth >= ArgList::kMaxNestingDepth || !argListWalk(data + q + 4, n, depth + 1)) {
            return -1;
        }
        return end;
    default:
        return -1;
    }
}

// The whole length of a fixed-size item by its type byte, 0 for the other types: the
// walk's common case reads one byte per item here rather than a descriptor.
constexpr std::array<quint8, 256> kArgListFixedItemLength = [] {
    std::array<quint8, 256> lengths {};
    for (int code = 0; code < 256; ++code) {
        const ArgType::Descriptor& type = ArgType::descriptor(quint8(code));
        // Includes the type byte, so a 4-byte payload gives 5 and the walk can add the value
        // straight to its position.
        lengths[code] = type.layout == ArgType::Layout::Fixed ? quint8(1 + type.size) : 0;
    }
    return lengths;
}();

// The one walk over a buffer: calls onItem with each item's offset and returns true when
// the items tile the buffer exactly. `depth` is the nesting level of this buffer.
template <typename OnItem> bool argListWalk(const char* data, qint64 size, int depth, OnItem onItem)
{
    qint64 p = 0;
    while (p < size) {
        // Called before the item is checked, so a callback may use just the offset and must
        // discard its results if the walk fails.
        onItem(p);
        const quint8 code = quint8(data[p]);
        const quint8 fixed = kArgListFixedItemLength[code];
        if (fixed != 0) {
            p += fixed;
        } else {
            p = argListVariableItemEnd(data, size, p, ArgType::descriptor(code), depth);
            if (p < 0) {
                return false;
            }
        }
    }
    // An item running past the end leaves p above size and fails here: a 4-byte fixed payload in a
    // 3-byte buffer gives p = 5. An empty buffer passes.
    return p == size;
}

bool argListWalk(const char* data, qint64 size, int depth)
{
    return argListWalk(data, size, depth, [](qint64) {});
}

// The end of the item at p of a list already known to be valid.
qint64 argListItemEnd(const char* data, qint64 size, qint64 p)
{
    const ArgType::Descriptor& type = ArgType::descriptor(quint8(data[p]));
    if (type.layout == ArgType::Layout::Fixed) {
        return p + 1 + type.size;
    }
    return argListVariableItemEnd(data, size, p, type, kArgListValidated);
}

// Builds the text form, keeping at most `limit` characters plus one, so that a caller can
// tell a cut text; a large list then costs no more than what is kept.
class ArgListTextWriter {
public:
    explicit ArgListTextWriter(qsizetype limit)
        : m_limit(limit)
    {
    }

    // True from limit + 1 characters on; a text of exactly limit characters is complete.
    bool isFull() const { return m_text.size() > m_limit; }
    QString& text() { return m_text; }

    void add(QLatin1StringView text) { m_text.append(text.left(room())); }
    void add(const QString& text) { m_text.append(QStringView(text).left(room())); }
    void add(char c)
    {
        if (!isFull()) {
            m_text.append(QLatin1Char(c));
        }
    }

    template <typename T> void addNumber(T value)
    {
        // Room for the longest 64-bit integer, 20 characters with its sign; to_chars adds no
        // terminator, hence the explicit length.
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof(digits), value);
        add(QLatin1StringView(digits, result.ptr - digits));
    }

    void addUtf8(const char* bytes, qint64 length)
    {
        // A UTF-16 unit never takes more than 3 bytes; the margin covers a sequence that
        // straddles the cut.
        const qint64 needed = room() < length ? 3 * qint64(room()) + 8 : length;
        // With room for 10 characters and 1000 bytes, just 38 bytes are converted; add then trims
        // the result to the room.
        add(QString::fromUtf8(bytes, qsizetype(qMin(length, needed))));
    }

    void addList(const char* data, qint64 size)
    {
        add(QLatin1StringView("ArgList["));
        for (qint64 p = 0; p < size && !isFull();) {
            const qint64 end = argListItemEnd(data, size, p);
            if (p > 0) {
                add(QLatin1StringView(", "));
            }
            // Tested before addItem, which reads strings and elements without bounds tests of its
            // own.
            if (end < 0 || end > size) {
                add(QLatin1StringView("?"));
                break;
            }
            addItem(data + p, end - p);
            p = end;
        }
        add(']');
    }

private:
    // Clamped at zero once full; the extra one lets the text pass the limit by a single character,
    // which isFull looks for.
    qsizetype room() const { return qMax<qsizetype>(0, m_limit + 1 - m_text.size()); }

    // A number of `type`, little-endian in `size` bytes.
    void addScalar(const ArgType::Descriptor& type, const char* p)
    {
        quint64 bits = 0;
        for (int i = 0; i < type.size; ++i) {
            bits |= quint64(quint8(p[i])) << (8 * i);
        }
        const int unused = 64 - 8 * type.size;
        switch (type.text) {
        case ArgType::Text::Bool:
            return add(bits != 0 ? QLatin1StringView("true") : QLatin1StringView("false"));
        case ArgType::Text::Signed:
            // Moves the value's sign bit up to bit 63 and back, which extends the sign: one byte
            // 0xFF is shifted by 56 and comes out as -1.
            return addNumber(qint64(bits << unused) >> unused);
        case ArgType::Text::Unsigned:
            return addNumber(bits);
        case ArgType::Text::Real:
            return add(
                StringUtil::toGeneralString(type.size == 4 ? double(argListRead<float>(p)) : argListRead<double>(p)));
        default:
            return add('?');
        }
    }

    // Up to 7 elements, or the first and the last three.
    void addElements(const ArgType::Descriptor& element, const char* first, qint32 n)
    {
        auto addRange = [&](qint32 from, qint32 to) {
            for (qint32 i = from; i < to; ++i) {
                if (i > from) {
                    add(QLatin1StringView(", "));
                }
                addScalar(element, first + qint64(i) * element.size);
            }
        };
        // Eight elements print those at 0, 1, 2 and 5, 6, 7, so the two ranges cannot overlap once
        // n exceeds 7.
        if (n <= 7) {
            addRange(0, n);
        } else {
            addRange(0, 3);
            add(QLatin1StringView(" .. "));
            addRange(n - 3, n);
        }
    }

    // The text of one item of `size` bytes, type byte included.
    void addItem(const char* item, qint64 size)
    {
        const ArgType::Descriptor& type = ArgType::descriptor(quint8(item[0]));
        const QLatin1StringView name(type.name != nullptr ? type.name : "Invalid");
        const char* p = item + 1;
        const qint64 available = size - 1;
        // Read ahead for the types that have a count; a payload under 4 bytes, such as a Bool, has
        // none and must not be read as one.
        const qint32 n = available >= 4 ? argListRead<qint32>(p) : -1;
        switch (type.text) {
        case ArgType::Text::Bool:
        case ArgType::Text::Signed:
        case ArgType::Text::Unsigned:
        case ArgType::Text::Real:
            add(name);
            add(':');
            return addScalar(type, p);
        case ArgType::Text::Pair:
        case ArgType::Text::Rect:
            add(name);
            add('[');
            addNumber(argListRead<qint32>(p));
            add(QLatin1StringView(", "));
            addNumber(argListRead<qint32>(p + 4));
            if (type.text == ArgType::Text::Rect) {
                add(QLatin1StringView(", "));
                addNumber(argListRead<qint32>(p + 8));
                add('x');
                addNumber(argListRead<qint32>(p + 12));
            }
            return add(']');
        case ArgType::Text::List:
            add(name);
            add('(');
            addNumber(n);
            add(QLatin1StringView(")["));
            addElements(ArgType::descriptor(type.element), p + 4, n);
            return add(']');
        case ArgType::Text::String:
            add(name);
            add('[');
            addUtf8(p + 4, n);
            return add(']');
        case ArgType::Text::StringList: {
            add(name);
            add('[');
            qint64 at = 4;
            // Stopping once full spares the rest of a long list when the text is cut anyway.
            for (qint32 i = 0; i < n && !isFull(); ++i) {
                if (i > 0) {
                    add(QLatin1StringView(", "));
                }
                const qint32 length = argListRead<qint32>(p + at);
                addUtf8(p + at + 4, length);
                at += 4 + qint64(length);
            }
            return add(']');
        }
        case ArgType::Text::Nested:
            return addList(p + 4, n);
        case ArgType::Text::Unknown:
            add(name);
            add(QLatin1StringView(":?"));
        }
    }

    qsizetype m_limit;
    QString m_text;
};

} // namespace

// Common start of an append. After true the caller must write exactly payloadSize bytes, or the
// items behind it are misread; after false neither buffer nor offsets have changed.
bool ArgList::startItem(quint8 type, qint64 payloadSize)
{
    if (m_buffer.size() + 1 + payloadSize > kMaxSize) {
        qCritical() << "Cannot append" << ArgType(ArgType::Value(type)).name() << "of" << payloadSize
                    << "bytes to a list of" << m_buffer.size() << "bytes: a list holds at most" << kMaxSize << "bytes";
        return false;
    }
    // Taken before the type byte goes in, so it points at that byte. Offsets have 32 bits, so
    // kMaxSize has to stay within their range.
    m_offsets.append(quint32(m_buffer.size()));
    m_buffer.append(char(type));
    return true;
}

// length is the number stored in front, payloadSize the bytes that follow it: three qint16 values
// give 3 and 6, an item of 1 + 4 + 6 = 11 bytes. The range check comes first, so a refusal leaves
// the list unchanged.
bool ArgList::appendLength(quint8 type, qint64 length, qint64 payloadSize)
{
    if (length > std::numeric_limits<qint32>::max()) {
        qCritical() << "Cannot append" << ArgType(ArgType::Value(type)).name() << "of size" << length
                    << "that does not fit a 32-bit length";
        return false;
    }
    if (!startItem(type, 4 + payloadSize)) {
        return false;
    }
    argListWrite(&m_buffer, qint32(length));
    return true;
}

// T must be as wide as the payload the type's descriptor states, since readers step over the item
// by that width. When the list is full the value is dropped and logged, with no return value to
// tell the caller.
template <typename T> void ArgList::appendScalar(quint8 type, T value)
{
    if (startItem(type, sizeof(T))) {
        argListWrite(&m_buffer, value);
    }
}

template <typename T> void ArgList::appendList(quint8 type, const QList<T>& value)
{
    // Checks the whole payload at once, so a list that does not fit is refused before its first
    // element is written.
    if (!appendLength(type, value.size(), value.size() * qint64(sizeof(T)))) {
        return;
    }
    for (const T& element : value) {
        argListWrite(&m_buffer, element);
    }
}

void ArgList::appendBool(bool value)
{
    // The explicit type makes it one byte; a bare 1 or 0 would deduce int and write four.
    appendScalar<quint8>(ArgType::Bool, value ? 1 : 0);
}

void ArgList::appendInt8(qint8 value)
{
    appendScalar(ArgType::Int8, value);
}

void ArgList::appendInt16(qint16 value)
{
    appendScalar(ArgType::Int16, value);
}

void ArgList::appendUInt16(quint16 value)
{
    appendScalar(ArgType::UInt16, value);
}

void ArgList::appendInt32(qint32 value)
{
    appendScalar(ArgType::Int32, value);
}

void ArgList::appendUInt32(quint32 value)
{
    appendScalar(ArgType::UInt32, value);
}

void ArgList::appendInt64(qint64 value)
{
    appendScalar(ArgType::Int64, value);
}

void ArgList::appendDouble(double value)
{
    appendScalar(ArgType::Double, value);
}

void ArgList::appendInt16List(const QList<qint16>& value)
{
    appendList(ArgType::Int16List, value);
}

void ArgList::appendInt64List(const QList<qint64>& value)
{
    appendList(ArgType::Int64List, value);
}

void ArgList::appendByteArray(const QByteArray& value)
{
    if (appendLength(ArgType::ByteArray, value.size(), value.size())) {
        m_buffer.append(value);
    }
}

void ArgList::appendString(const QString& value)
{
    // The stored length counts UTF-8 bytes, not characters: three euro signs are stored with
    // length 9.
    const QByteArray utf8 = value.toUtf8();
    if (appendLength(ArgType::String, utf8.size(), utf8.size())) {
        m_buffer.append(utf8);
    }
}

void ArgList::appendStringList(const QStringList& value)
{
    // Converted up front because the payload size must be known before the item is started. For
    // "a" and "bcd" it is (4 + 1) + (4 + 3) = 12.
    QList<QByteArray> texts;
    texts.reserve(value.size());
    qint64 longest = 0;
    qint64 payloadSize = 0;
    for (const QString& text : value) {
        texts.append(text.toUtf8());
        longest = qMax<qint64>(longest, texts.last().size());
        payloadSize += 4 + texts.last().size();
    }
    // appendLength tests the number of strings, so the length of each string needs this test of
    // its own.
    if (longest > std::numeric_limits<qint32>::max()) {
        qCritical() << "Cannot append a string of size" << longest << "that does not fit a 32-bit length";
        return;
    }
    if (!appendLength(ArgType::StringList, texts.size(), payloadSize)) {
        return;
    }
    for (const QByteArray& text : texts) {
        argListWrite(&m_buffer, qint32(text.size()));
        m_buffer.append(text);
    }
}

void ArgList::appendSize(const QSize& value)
{
    if (startItem(ArgType::Size, 8)) {
        argListWrite(&m_buffer, qint32(value.width()));
        argListWrite(&m_buffer, qint32(value.height()));
    }
}

void ArgList::appendArgList(const ArgList& value)
{
    // Read back, the nested bytes sit one level down; they must still be a valid list there.
    if (!argListWalk(value.m_buffer.constData(), value.m_buffer.size(), 1)) {
        qCritical() << "Cannot append an ArgList nested deeper than" << kMaxNestingDepth << "levels";
        return;
    }
    // An empty list is stored too, as the 5 bytes of type and length.
    if (appendLength(ArgType::ArgList, value.m_buffer.size(), value.m_buffer.size())) {
        m_buffer.append(value.m_buffer);
    }
}

// Lets nested append its items straight into this list's buffer, without a copy. After true, this
// list must be left alone until endNestedByteArray gives the buffer back; after false nothing was
// moved. As nested then holds the outer bytes too, kMaxSize bounds both together.
bool ArgList::beginNestedByteArray(ArgList* nested)
{
    // The length is written when the items are there.
    if (!appendLength(ArgType::ByteArray, 0, 0)) {
        return false;
    }
    // The nested list writes on at the end of this buffer; its own offsets are dropped.
    nested->m_buffer = std::move(m_buffer);
    return true;
}

void ArgList::endNestedByteArray(ArgList* nested)
{
    m_buffer = std::move(nested->m_buffer);
    const qint64 itemStart = m_offsets.last();
    // The 5 are the type byte and the length field. An item begun at 10 in a buffer now 20 bytes
    // long holds 5 nested bytes, and the length goes to bytes 11 to 14.
    const qint64 length = m_buffer.size() - itemStart - 5;
    if (length > std::numeric_limits<qint32>::max()) {
        qCritical() << "Cannot append ByteArray of size" << length << "that does not fit a 32-bit length";
        // Drops the nested bytes and the item's start alike, which restores the list as it was
        // before beginNestedByteArray.
        m_buffer.truncate(itemStart);
        m_offsets.removeLast();
        return;
    }
    qToLittleEndian<qint32>(qint32(length), m_buffer.data() + itemStart + 1);
}

// Replaces list only when the bytes form valid items throughout; on false it keeps its old
// content. QByteArray's implicit sharing spares a copy of the bytes.
bool ArgList::fromByteArray(const QByteArray& bytes, ArgList* list)
{
    const char* data = bytes.constData();
    const qint64 size = bytes.size();
    if (size > kMaxSize) {
        return false;
    }
    // Offsets go to a chunk on the stack first: most lists fit it and get an exact
    // allocation. A longer one reserves the most items the rest of the buffer can hold
    // (two bytes each), so the list never regrows, and gives back what it did not use.
    constexpr qsizetype kChunk = 1024;
    quint32 chunk[kChunk];
    qsizetype inChunk = 0;
    QList<quint32> offsets;
    const bool valid = argListWalk(data, size, 0, [&](qint64 p) {
        // Emptied just before the next offset is stored, so exactly 1024 items still stay in the
        // chunk and get the exact allocation.
        if (inChunk == kChunk) {
            if (offsets.isEmpty()) {
                // At p = 2048 of 10000 bytes this reserves 1024 + 7953 / 2 = 5000 offsets.
                offsets.reserve(kChunk + (size - p + 1) / 2);
            }
            offsets.append(QList<quint32>::const_iterator(chunk), QList<quint32>::const_iterator(chunk + kChunk));
            inChunk = 0;
        }
        chunk[inChunk++] = quint32(p);
    });
    if (!valid) {
        return false;
    }
    if (offsets.isEmpty()) {
        offsets = QList<quint32>(chunk, chunk + inChunk);
    } else {
        offsets.append(QList<quint32>::const_iterator(chunk), QList<quint32>::const_iterator(chunk + inChunk));
        if (offsets.capacity() > 2 * offsets.size()) {
            offsets.squeeze();
        }
    }
    list->m_offsets = std::move(offsets);
    list->m_buffer = bytes;
    return true;
}

// Gate of the getters: null for an index out of range or for another type. Types are not
// converted, so reading an Int16 item as Int32 fails. The pointer lasts until the buffer changes.
const char* ArgList::payload(qint64 index, quint8 type) const
{
    if (index < 0 || index >= m_offsets.size()) {
        return nullptr;
    }
    const char* item = m_buffer.constData() + m_offsets.at(index);
    if (quint8(item[0]) != type) {
        return nullptr;
    }
    return item + 1;
}

template <typename T> bool ArgList::getScalar(qint64 index, quint8 type, T* value) const
{
    // On failure the target keeps its value, as in the other getters.
    const char* p = payload(index, type);
    if (p == nullptr) {
        return false;
    }
    *value = argListRead<T>(p);
    return true;
}

template <typename T> bool ArgList::getList(qint64 index, quint8 type, QList<T>* value) const
{
    const char* p = payload(index, type);
    if (p == nullptr) {
        return false;
    }
    // The count was bounded by the buffer when the list was parsed or built.
    const qint32 n = argListRead<qint32>(p);
    value->resize(n);
    T* out = value->data();
    for (qint32 i = 0; i < n; ++i) {
        out[i] = argListRead<T>(p + 4 + qint64(i) * qint64(sizeof(T)));
    }
    return true;
}

bool ArgList::getBool(qint64 index, bool* value) const
{
    const char* p = payload(index, ArgType::Bool);
    if (p == nullptr) {
        return false;
    }
    *value = p[0] != 0;
    return true;
}

bool ArgList::getInt8(qint64 index, qint8* value) const
{
    return getScalar(index, ArgType::Int8, value);
}

bool ArgList::getInt16(qint64 index, qint16* value) const
{
    return getScalar(index, ArgType::Int16, value);
}

bool ArgList::getUInt16(qint64 index, quint16* value) const
{
    return getScalar(index, ArgType::UInt16, value);
}

bool ArgList::getInt32(qint64 index, qint32* value) const
{
    return getScalar(index, ArgType::Int32, value);
}

bool ArgList::getUInt32(qint64 index, quint32* value) const
{
    return getScalar(index, ArgType::UInt32, value);
}

bool ArgList::getInt64(qint64 index, qint64* value) const
{
    return getScalar(index, ArgType::Int64, value);
}

bool ArgList::getDouble(qint64 index, double* value) const
{
    return getScalar(index, ArgType::Double, value);
}

bool ArgList::getSize(qint64 index, QSize* value) const
{
    const char* p = payload(index, ArgType::Size);
    if (p == nullptr) {
        return false;
    }
    *value = QSize(argListRead<qint32>(p), argListRead<qint32>(p + 4));
    return true;
}

bool ArgList::getByteArray(qint64 index, QByteArray* value) const
{
    const char* p = payload(index, ArgType::ByteArray);
    if (p == nullptr) {
        return false;
    }
    // Half of the buffer is the dividing line: in a 1000-byte list an item of 500 bytes is shared
    // and one of 499 copied.
    const qint32 length = argListRead<qint32>(p);
    // A large item (an attachment's chunk) that is most of the list shares its bytes; a
    // smaller one is copied, so that it does not keep the list alive.
    if (qsizetype(length) * 2 >= m_buffer.size()) {
        *value = ByteArrayUtil::slice(m_buffer, p + 4 - m_buffer.constData(), length);
    } else {
        *value = QByteArray(p + 4, length);
    }
    return true;
}

// The view points into this list's buffer, so it must not outlive the list or be used after a
// change to it.
bool ArgList::getByteArrayView(qint64 index, QByteArrayView* value) const
{
    const char* p = payload(index, ArgType::ByteArray);
    if (p == nullptr) {
        return false;
    }
    *value = QByteArrayView(p + 4, argListRead<qint32>(p));
    return true;
}

bool ArgList::getString(qint64 index, QString* value) const
{
    const char* p = payload(index, ArgType::String);
    if (p == nullptr) {
        return false;
    }
    *value = QString::fromUtf8(p + 4, argListRead<qint32>(p));
    return true;
}

bool ArgList::getStringList(qint64 index, QStringList* value) const
{
    const char* p = payload(index, ArgType::StringList);
    if (p == nullptr) {
        return false;
    }
    value->clear();
    const qint32 n = argListRead<qint32>(p);
    // Starts behind the string count; each step then passes one length field and its bytes.
    qint64 pos = 4;
    for (qint32 i = 0; i < n; ++i) {
        const qint32 length = argListRead<qint32>(p + pos);
        value->append(QString::fromUtf8(p + pos + 4, length));
        pos += 4 + length;
    }
    return true;
}

bool ArgList::getArgList(qint64 index, ArgList* value) const
{
    const char* p = payload(index, ArgType::ArgList);
    if (p == nullptr) {
        return false;
    }
    // The nested bytes are copied, so the result does not depend on this list, and walked again,
    // since the offsets of nested items were not kept. The new offsets count from the nested
    // list's own start.
    return fromByteArray(QByteArray(p + 4, argListRead<qint32>(p)), value);
}

bool ArgList::getInt16List(qint64 index, QList<qint16>* value) const
{
    return getList(index, ArgType::Int16List, value);
}

bool ArgList::getInt32List(qint64 index, QList<qint32>* value) const
{
    return getList(index, ArgType::Int32List, value);
}

bool ArgList::getUInt32List(qint64 index, QList<quint32>* value) const
{
    return getList(index, ArgType::UInt32List, value);
}

bool ArgList::getInt64List(qint64 index, QList<qint64>* value) const
{
    return getList(index, ArgType::Int64List, value);
}

bool ArgList::getUInt64List(qint64 index, QList<quint64>* value) const
{
    return getList(index, ArgType::UInt64List, value);
}

bool ArgList::getFloatList(qint64 index, QList<float>* value) const
{
    return getList(index, ArgType::FloatList, value);
}

bool ArgList::getDoubleList(qint64 index, QList<double>* value) const
{
    return getList(index, ArgType::DoubleList, value);
}

// Later items move down by one index, so a caller that removes in a forward loop must not advance
// after a removal.
bool ArgList::removeAt(qint64 index)
{
    if (index < 0 || index >= m_offsets.size()) {
        return false;
    }
    const qint64 start = m_offsets.at(index);
    // An item ends where the next begins, the last one at the buffer's end. With offsets 0, 5, 7
    // and 10 bytes, removing index 1 takes bytes 5 and 6 and leaves offsets 0, 5 and 8 bytes.
    const qint64 end = index + 1 < m_offsets.size() ? m_offsets.at(index + 1) : m_buffer.size();
    const quint32 length = quint32(end - start);
    m_offsets.removeAt(index);
    for (qsizetype i = index; i < m_offsets.size(); ++i) {
        m_offsets[i] -= length;
    }
    m_buffer.remove(start, end - start);
    return true;
}

bool ArgList::removeLast()
{
    // On an empty list the index is -1, which removeAt refuses.
    return removeAt(count() - 1);
}

QString ArgList::toString() const
{
    // One below the maximum, because room() adds one to the limit and would overflow.
    ArgListTextWriter writer(std::numeric_limits<qsizetype>::max() - 1);
    writer.addList(m_buffer.constData(), m_buffer.size());
    return std::move(writer.text());
}

QString ArgList::toLogString() const
{
    ArgListTextWriter writer(kLogTextLimit);
    writer.addList(m_buffer.constData(), m_buffer.size());
    QString& text = writer.text();
    // A text of exactly kLogTextLimit characters is kept whole; a longer one loses the extra
    // character and gets the suffix, which comes on top of the limit.
    if (writer.isFull()) {
        text.truncate(kLogTextLimit);
        text += QStringLiteral("... (%1 bytes)").arg(m_buffer.size());
    }
    return std::move(text);
}
