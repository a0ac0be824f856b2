/*
 * Stores each value as a one-item ArgList, so the item's own type tag travels with it and the map
 * needs no variant type. Setters build that list through oneItem() and replace what the key held,
 * even if it had another type. Reads go through tryGet(), which leaves the type check to ArgList's
 * type-exact getters; the getters with a default sit on top of it. toByteArray() and
 * fromByteArray() nest each one-item list as bytes behind its key.
 */
#include "ArgMap.h"

namespace {

// Appender is deduced apart from T, so that appenders taking their argument by value and by const
// reference both fit.
template <typename T, typename Appender> ArgList oneItem(Appender appender, const T& value)
{
    ArgList list;
    (list.*appender)(value);
    return list;
}

} // namespace

void ArgMap::setBool(qint16 key, bool value)
{
    m_map.insert(key, oneItem(&ArgList::appendBool, value));
}

void ArgMap::setInt8(qint16 key, qint8 value)
{
    m_map.insert(key, oneItem(&ArgList::appendInt8, value));
}

void ArgMap::setInt32(qint16 key, qint32 value)
{
    m_map.insert(key, oneItem(&ArgList::appendInt32, value));
}

void ArgMap::setInt64(qint16 key, qint64 value)
{
    m_map.insert(key, oneItem(&ArgList::appendInt64, value));
}

void ArgMap::setInt64List(qint16 key, const QList<qint64>& value)
{
    m_map.insert(key, oneItem(&ArgList::appendInt64List, value));
}

void ArgMap::setByteArray(qint16 key, const QByteArray& value)
{
    m_map.insert(key, oneItem(&ArgList::appendByteArray, value));
}

void ArgMap::setString(qint16 key, const QString& value)
{
    m_map.insert(key, oneItem(&ArgList::appendString, value));
}

void ArgMap::setStringList(qint16 key, const QStringList& value)
{
    m_map.insert(key, oneItem(&ArgList::appendStringList, value));
}

// Returns false both for an absent key and for a value of another type, with the result untouched.
// There is no widening: after setInt8(3, 7), tryGetInt32(3, ...) fails. Index 0 is the sole item
// of the stored list.
template <typename T, typename Getter> bool ArgMap::tryGet(qint16 key, Getter getter, T* value) const
{
    const auto it = m_map.constFind(key);
    if (it == m_map.constEnd()) {
        return false;
    }
    return (it.value().*getter)(0, value);
}

bool ArgMap::tryGetBool(qint16 key, bool* value) const
{
    return tryGet(key, &ArgList::getBool, value);
}

bool ArgMap::tryGetInt8(qint16 key, qint8* value) const
{
    return tryGet(key, &ArgList::getInt8, value);
}

bool ArgMap::tryGetInt32(qint16 key, qint32* value) const
{
    return tryGet(key, &ArgList::getInt32, value);
}

bool ArgMap::tryGetInt64(qint16 key, qint64* value) const
{
    return tryGet(key, &ArgList::getInt64, value);
}

bool ArgMap::tryGetInt64List(qint16 key, QList<qint64>* value) const
{
    return tryGet(key, &ArgList::getInt64List, value);
}

bool ArgMap::tryGetByteArray(qint16 key, QByteArray* value) const
{
    return tryGet(key, &ArgList::getByteArray, value);
}

bool ArgMap::tryGetString(qint16 key, QString* value) const
{
    return tryGet(key, &ArgList::getString, value);
}

bool ArgMap::tryGetStringList(qint16 key, QStringList* value) const
{
    return tryGet(key, &ArgList::getStringList, value);
}

// The default also covers a key that is present with another type; use contains() to tell the two
// apart.
bool ArgMap::getBool(qint16 key, bool defaultValue) const
{
    bool value = defaultValue;
    return tryGetBool(key, &value) ? value : defaultValue;
}

qint8 ArgMap::getInt8(qint16 key, qint8 defaultValue) const
{
    qint8 value = defaultValue;
    return tryGetInt8(key, &value) ? value : defaultValue;
}

qint32 ArgMap::getInt32(qint16 key, qint32 defaultValue) const
{
    qint32 value = defaultValue;
    return tryGetInt32(key, &value) ? value : defaultValue;
}

qint64 ArgMap::getInt64(qint16 key, qint64 defaultValue) const
{
    qint64 value = defaultValue;
    return tryGetInt64(key, &value) ? value : defaultValue;
}

QList<qint64> ArgMap::getInt64List(qint16 key, const QList<qint64>& defaultValue) const
{
    QList<qint64> value;
    return tryGetInt64List(key, &value) ? value : defaultValue;
}

QByteArray ArgMap::getByteArray(qint16 key, const QByteArray& defaultValue) const
{
    QByteArray value;
    return tryGetByteArray(key, &value) ? value : defaultValue;
}

QString ArgMap::getString(qint16 key, const QString& defaultValue) const
{
    QString value;
    return tryGetString(key, &value) ? value : defaultValue;
}

QStringList ArgMap::getStringList(qint16 key, const QStringList& defaultValue) const
{
    QStringList value;
    return tryGetStringList(key, &value) ? value : defaultValue;
}

// QMap iterates in key order, so the order of the setter calls does not affect the bytes. Two
// entries give four items: key, value, key, value.
QByteArray ArgMap::toByteArray() const
{
    ArgList list;
    for (auto it = m_map.constBegin(); it != m_map.constEnd(); ++it) {
        list.appendInt16(it.key());
        list.appendByteArray(it.value().toByteArray());
    }
    return list.toByteArray();
}

bool ArgMap::fromByteArray(const QByteArray& bytes, ArgMap* map)
{
    ArgList list;
    // An odd count would leave a key without its value. A list of zero items passes and gives an
    // empty map.
    if (!ArgList::fromByteArray(bytes, &list) || list.count() % 2 != 0) {
        return false;
    }
    // Entries are gathered apart so that a bad pair halfway through leaves the caller's map as it
    // was.
    QMap<qint16, ArgList> entries;
    for (qint64 i = 0; i < list.count(); i += 2) {
        qint16 key = 0;
        QByteArray valueBytes;
        ArgList value;
        // The order matters: valueBytes must be filled before it is parsed. Exactly one item is
        // required because tryGet() reads index 0 alone. The item's type is not checked here.
        if (!list.getInt16(i, &key) || !list.getByteArray(i + 1, &valueBytes)
            || !ArgList::fromByteArray(valueBytes, &value) || value.count() != 1) {
            return false;
        }
        // Keys may arrive in any order, and a repeated key keeps its last value: 5, A, 5, B gives
        // one entry, B.
        entries.insert(key, value);
    }
    map->m_map = std::move(entries);
    return true;
}
