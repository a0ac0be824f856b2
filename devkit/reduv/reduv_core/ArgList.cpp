#include "ArgList.h"

#include "ArgType.h"
#include "StringUtil.h"

#include <QDebug>
#include <QSize>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace {

template <typename T>
T readLE(const char* data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return qFromLittleEndian(value);
}

template <typename T>
void writeLE(QByteArray* buffer, T value)
{
    const T le = qToLittleEndian(value);
    buffer->append(reinterpret_cast<const char*>(&le), qsizetype(sizeof(T)));
}

qint64 fixedPayloadSize(ArgType::Value type)
{
    switch (type) {
    case ArgType::Bool:
    case ArgType::Int8:
    case ArgType::UInt8:
        return 1;
    case ArgType::Int16:
    case ArgType::UInt16:
        return 2;
    case ArgType::Int32:
    case ArgType::UInt32:
    case ArgType::Float:
        return 4;
    case ArgType::Int64:
    case ArgType::UInt64:
    case ArgType::Double:
    case ArgType::Point:
    case ArgType::Size:
        return 8;
    case ArgType::Rect:
        return 16;
    default:
        return -1;
    }
}

// Element size of the counted numeric lists; byte arrays and strings count 1 per byte.
qint64 elementSize(ArgType::Value type)
{
    switch (type) {
    case ArgType::Int8List:
    case ArgType::UInt8List:
    case ArgType::ByteArray:
    case ArgType::String:
        return 1;
    case ArgType::Int16List:
    case ArgType::UInt16List:
        return 2;
    case ArgType::Int32List:
    case ArgType::UInt32List:
    case ArgType::FloatList:
        return 4;
    case ArgType::Int64List:
    case ArgType::UInt64List:
    case ArgType::DoubleList:
        return 8;
    default:
        return -1;
    }
}

// One validating walk over a buffer. Offsets are collected only when asked for; nested
// lists are checked without collecting anything.
bool walk(const char* data, qint64 size, QList<qint64>* offsets, int depth)
{
    qint64 p = 0;
    while (p < size) {
        if (offsets != nullptr) {
            offsets->append(p);
        }
        const ArgType::Value type = ArgType::fromInt(qint8(data[p])).value();
        const qint64 q = p + 1;
        const qint64 fixed = fixedPayloadSize(type);
        if (fixed >= 0) {
            p = q + fixed;
            continue;
        }
        const qint64 element = elementSize(type);
        if (element > 0) {
            if (q + 4 > size) {
                return false;
            }
            const qint32 n = readLE<qint32>(data + q);
            if (n < 0) {
                return false;
            }
            p = q + 4 + element * n;
            continue;
        }
        if (type == ArgType::StringList) {
            if (q + 4 > size) {
                return false;
            }
            const qint32 n = readLE<qint32>(data + q);
            if (n < 0) {
                return false;
            }
            p = q + 4;
            for (qint32 i = 0; i < n; ++i) {
                if (p + 4 > size) {
                    return false;
                }
                const qint32 length = readLE<qint32>(data + p);
                if (length < 0) {
                    return false;
                }
                p = p + 4 + length;
            }
            continue;
        }
        if (type == ArgType::ArgList) {
            if (q + 4 > size) {
                return false;
            }
            const qint32 length = readLE<qint32>(data + q);
            if (length < 0) {
                return false;
            }
            p = q + 4 + length;
            if (p > size || depth >= ArgList::kMaxNestingDepth) {
                return false;
            }
            if (!walk(data + q + 4, length, nullptr, depth + 1)) {
                return false;
            }
            continue;
        }
        return false;  // Invalid and the codes without a defined payload
    }
    return p == size;
}

QString itemText(const char* data, qint64 size, int depth);

QString scalarText(ArgType::Value type, const char* p)
{
    switch (type) {
    case ArgType::Bool:
        return p[0] != 0 ? QStringLiteral("true") : QStringLiteral("false");
    case ArgType::Int8:
        return QString::number(qint8(p[0]));
    case ArgType::UInt8:
        return QString::number(quint8(p[0]));
    case ArgType::Int16:
        return QString::number(readLE<qint16>(p));
    case ArgType::UInt16:
        return QString::number(readLE<quint16>(p));
    case ArgType::Int32:
        return QString::number(readLE<qint32>(p));
    case ArgType::UInt32:
        return QString::number(readLE<quint32>(p));
    case ArgType::Int64:
        return QString::number(readLE<qint64>(p));
    case ArgType::UInt64:
        return QString::number(readLE<quint64>(p));
    case ArgType::Float:
        return StringUtil::toGeneralString(double(readLE<float>(p)));
    case ArgType::Double:
        return StringUtil::toGeneralString(readLE<double>(p));
    default:
        return QStringLiteral("?");
    }
}

ArgType::Value elementType(ArgType::Value listType)
{
    switch (listType) {
    case ArgType::Int8List:
    case ArgType::ByteArray:
        return ArgType::Int8;
    case ArgType::UInt8List:
        return ArgType::UInt8;
    case ArgType::Int16List:
        return ArgType::Int16;
    case ArgType::UInt16List:
        return ArgType::UInt16;
    case ArgType::Int32List:
        return ArgType::Int32;
    case ArgType::UInt32List:
        return ArgType::UInt32;
    case ArgType::Int64List:
        return ArgType::Int64;
    case ArgType::UInt64List:
        return ArgType::UInt64;
    case ArgType::FloatList:
        return ArgType::Float;
    case ArgType::DoubleList:
        return ArgType::Double;
    default:
        return ArgType::Invalid;
    }
}

QString listText(ArgType::Value type, const char* p, qint64 available)
{
    const QString name = ArgType(type).name();
    if (available < 4) {
        return name + QStringLiteral("[?]");
    }
    const qint32 n = readLE<qint32>(p);
    const ArgType::Value element = elementType(type);
    const qint64 width = fixedPayloadSize(element);
    if (n < 0 || 4 + width * n > available) {
        return name + QStringLiteral("[?]");
    }
    const char* first = p + 4;
    QStringList parts;
    auto addRange = [&](qint64 from, qint64 to) {
        for (qint64 i = from; i < to; ++i) {
            parts << scalarText(element, first + i * width);
        }
    };
    QString body;
    if (n <= 7) {
        addRange(0, n);
        body = parts.join(QStringLiteral(", "));
    } else {
        addRange(0, 3);
        body = parts.join(QStringLiteral(", ")) + QStringLiteral(" .. ");
        parts.clear();
        addRange(n - 3, n);
        body += parts.join(QStringLiteral(", "));
    }
    return name + QLatin1Char('(') + QString::number(n) + QStringLiteral(")[") + body + QLatin1Char(']');
}

QString listToString(const char* data, qint64 size, const QList<qint64>& offsets, int depth)
{
    QStringList items;
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        const qint64 start = offsets.at(i);
        const qint64 end = i + 1 < offsets.size() ? offsets.at(i + 1) : size;
        items << itemText(data + start, end - start, depth);
    }
    return QStringLiteral("ArgList[") + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The text of one item; "?" marks what cannot be read (never for a parsed list).
QString itemText(const char* item, qint64 size, int depth)
{
    const ArgType::Value type = ArgType::fromInt(qint8(item[0])).value();
    const QString name = ArgType(type).name();
    const char* p = item + 1;
    const qint64 available = size - 1;
    const qint64 fixed = fixedPayloadSize(type);
    if (type == ArgType::Point || type == ArgType::Size || type == ArgType::Rect) {
        if (available < fixed) {
            return name + QStringLiteral("[?]");
        }
        const qint32 a = readLE<qint32>(p);
        const qint32 b = readLE<qint32>(p + 4);
        if (type == ArgType::Rect) {
            return QStringLiteral("%1[%2, %3, %4x%5]")
                .arg(name)
                .arg(a)
                .arg(b)
                .arg(readLE<qint32>(p + 8))
                .arg(readLE<qint32>(p + 12));
        }
        return QStringLiteral("%1[%2, %3]").arg(name).arg(a).arg(b);
    }
    if (fixed >= 0) {
        if (available < fixed) {
            return name + QStringLiteral(":?");
        }
        return name + QLatin1Char(':') + scalarText(type, p);
    }
    if (elementType(type) != ArgType::Invalid) {
        return listText(type, p, available);
    }
    if (type == ArgType::String) {
        if (available < 4 || readLE<qint32>(p) < 0 || 4 + qint64(readLE<qint32>(p)) > available) {
            return name + QStringLiteral("[?]");
        }
        return name + QLatin1Char('[') + QString::fromUtf8(p + 4, readLE<qint32>(p)) + QLatin1Char(']');
    }
    if (type == ArgType::StringList) {
        if (available < 4 || readLE<qint32>(p) < 0) {
            return name + QStringLiteral("[?]");
        }
        const qint32 n = readLE<qint32>(p);
        qint64 pos = 4;
        QStringList texts;
        for (qint32 i = 0; i < n; ++i) {
            if (pos + 4 > available) {
                return name + QStringLiteral("[?]");
            }
            const qint32 length = readLE<qint32>(p + pos);
            if (length < 0 || pos + 4 + length > available) {
                return name + QStringLiteral("[?]");
            }
            texts << QString::fromUtf8(p + pos + 4, length);
            pos += 4 + length;
        }
        return name + QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (type == ArgType::ArgList) {
        QList<qint64> offsets;
        if (available < 4 || readLE<qint32>(p) < 0 || 4 + qint64(readLE<qint32>(p)) > available
            || depth >= ArgList::kMaxNestingDepth || !walk(p + 4, readLE<qint32>(p), &offsets, depth + 1)) {
            return QStringLiteral("ArgList[?]");
        }
        return listToString(p + 4, readLE<qint32>(p), offsets, depth + 1);
    }
    return name + QStringLiteral(":?");
}

}  // namespace

template <typename T>
void ArgList::appendScalar(quint8 type, T value)
{
    m_offsets.append(m_buffer.size());
    m_buffer.append(char(type));
    writeLE(&m_buffer, value);
}

bool ArgList::appendLength(quint8 type, qint64 length)
{
    if (length > std::numeric_limits<qint32>::max()) {
        qCritical() << "Cannot append" << ArgType(ArgType::Value(type)).name() << "of size" << length
                    << "that does not fit a 32-bit length";
        return false;
    }
    m_offsets.append(m_buffer.size());
    m_buffer.append(char(type));
    writeLE(&m_buffer, qint32(length));
    return true;
}

template <typename T>
void ArgList::appendList(quint8 type, const QList<T>& value)
{
    if (!appendLength(type, value.size())) {
        return;
    }
    for (const T& element : value) {
        writeLE(&m_buffer, element);
    }
}

void ArgList::appendBool(bool value)
{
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
    if (appendLength(ArgType::ByteArray, value.size())) {
        m_buffer.append(value);
    }
}

void ArgList::appendString(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    if (appendLength(ArgType::String, utf8.size())) {
        m_buffer.append(utf8);
    }
}

void ArgList::appendStringList(const QStringList& value)
{
    QList<QByteArray> texts;
    qint64 longest = 0;
    for (const QString& text : value) {
        texts.append(text.toUtf8());
        longest = qMax<qint64>(longest, texts.last().size());
    }
    if (longest > std::numeric_limits<qint32>::max()) {
        qCritical() << "Cannot append a string of size" << longest << "that does not fit a 32-bit length";
        return;
    }
    if (!appendLength(ArgType::StringList, texts.size())) {
        return;
    }
    for (const QByteArray& text : texts) {
        writeLE(&m_buffer, qint32(text.size()));
        m_buffer.append(text);
    }
}

void ArgList::appendSize(const QSize& value)
{
    m_offsets.append(m_buffer.size());
    m_buffer.append(char(ArgType::Size));
    writeLE(&m_buffer, qint32(value.width()));
    writeLE(&m_buffer, qint32(value.height()));
}

void ArgList::appendArgList(const ArgList& value)
{
    if (appendLength(ArgType::ArgList, value.m_buffer.size())) {
        m_buffer.append(value.m_buffer);
    }
}

bool ArgList::fromByteArray(const QByteArray& bytes, ArgList* list)
{
    QList<qint64> offsets;
    if (!walk(bytes.constData(), bytes.size(), &offsets, 0)) {
        return false;
    }
    list->m_offsets = std::move(offsets);
    list->m_buffer = bytes;
    return true;
}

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

template <typename T>
bool ArgList::getScalar(qint64 index, quint8 type, T* value) const
{
    const char* p = payload(index, type);
    if (p == nullptr) {
        return false;
    }
    *value = readLE<T>(p);
    return true;
}

template <typename T>
bool ArgList::getList(qint64 index, quint8 type, QList<T>* value) const
{
    const char* p = payload(index, type);
    if (p == nullptr) {
        return false;
    }
    // The count was bounded by the buffer when the list was parsed or built.
    const qint32 n = readLE<qint32>(p);
    value->resize(n);
    for (qint32 i = 0; i < n; ++i) {
        (*value)[i] = readLE<T>(p + 4 + qint64(i) * qint64(sizeof(T)));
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
    *value = QSize(readLE<qint32>(p), readLE<qint32>(p + 4));
    return true;
}

bool ArgList::getByteArray(qint64 index, QByteArray* value) const
{
    const char* p = payload(index, ArgType::ByteArray);
    if (p == nullptr) {
        return false;
    }
    *value = QByteArray(p + 4, readLE<qint32>(p));
    return true;
}

bool ArgList::getString(qint64 index, QString* value) const
{
    const char* p = payload(index, ArgType::String);
    if (p == nullptr) {
        return false;
    }
    *value = QString::fromUtf8(p + 4, readLE<qint32>(p));
    return true;
}

bool ArgList::getStringList(qint64 index, QStringList* value) const
{
    const char* p = payload(index, ArgType::StringList);
    if (p == nullptr) {
        return false;
    }
    value->clear();
    const qint32 n = readLE<qint32>(p);
    qint64 pos = 4;
    for (qint32 i = 0; i < n; ++i) {
        const qint32 length = readLE<qint32>(p + pos);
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
    return fromByteArray(QByteArray(p + 4, readLE<qint32>(p)), value);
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

bool ArgList::removeAt(qint64 index)
{
    if (index < 0 || index >= m_offsets.size()) {
        return false;
    }
    const qint64 start = m_offsets.at(index);
    const qint64 end = index + 1 < m_offsets.size() ? m_offsets.at(index + 1) : m_buffer.size();
    const qint64 length = end - start;
    m_offsets.removeAt(index);
    for (qsizetype i = index; i < m_offsets.size(); ++i) {
        m_offsets[i] -= length;
    }
    m_buffer.remove(start, length);
    return true;
}

bool ArgList::removeLast()
{
    return removeAt(count() - 1);
}

QString ArgList::toString() const
{
    return listToString(m_buffer.constData(), m_buffer.size(), m_offsets, 0);
}
