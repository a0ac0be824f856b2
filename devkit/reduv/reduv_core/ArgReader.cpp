/*
 * Walks an ArgList from index 0, one typed read per item. The public reads pass the matching
 * ArgList getter to one template, which advances the index on success and otherwise records an
 * error text. That text doubles as the error flag: once it is set, reads hand back their failure
 * value and hasNext() is false, so a caller can read a whole sequence and check hasError() once at
 * the end.
 */
#include "ArgReader.h"

#include "ToStringBuilder.h"

// The list is borrowed: it must be non-null and outlive the reader.
ArgReader::ArgReader(const ArgList* args)
    : m_args(args)
{
}

// m_args points into this same object, so a member-wise copy would still refer to the source's
// list.
ArgReader::ArgReader(const QByteArray& bytes)
    : m_args(&m_ownArgs)
{
    if (!ArgList::fromByteArray(bytes, &m_ownArgs)) {
        m_errorText = QStringLiteral("Cannot create ArgList from QByteArray");
    }
}

bool ArgReader::hasNext() const
{
    return m_nextIndex >= 0 && m_nextIndex < m_args->count() && !hasError();
}

template <typename T, typename Getter> T ArgReader::read(Getter getter, const char* typeText, T failureValue)
{
    if (hasError()) {
        return failureValue;
    }
    T value = failureValue;
    // On failure the index stays on the item that could not be read: if the third read fails, the
    // error text says index 2.
    if ((m_args->*getter)(m_nextIndex, &value)) {
        ++m_nextIndex;
        return value;
    }
    m_errorText = QStringLiteral("Cannot read %1 by index %2").arg(QLatin1String(typeText)).arg(m_nextIndex);
    return failureValue;
}

bool ArgReader::readBool()
{
    return read(&ArgList::getBool, "bool", false);
}

qint8 ArgReader::readInt8()
{
    return read<qint8>(&ArgList::getInt8, "qint8", 0);
}

qint16 ArgReader::readInt16()
{
    return read<qint16>(&ArgList::getInt16, "qint16", 0);
}

quint16 ArgReader::readUInt16()
{
    return read<quint16>(&ArgList::getUInt16, "quint16", 0);
}

qint32 ArgReader::readInt32()
{
    return read<qint32>(&ArgList::getInt32, "qint32", 0);
}

quint32 ArgReader::readUInt32()
{
    return read<quint32>(&ArgList::getUInt32, "quint32", 0);
}

qint64 ArgReader::readInt64()
{
    return read<qint64>(&ArgList::getInt64, "qint64", 0);
}

QSize ArgReader::readSize()
{
    return read(&ArgList::getSize, "QSize", QSize());
}

QString ArgReader::readString()
{
    return read(&ArgList::getString, "QString", QString());
}

QByteArray ArgReader::readByteArray()
{
    return read(&ArgList::getByteArray, "QByteArray", QByteArray());
}

QList<qint16> ArgReader::readInt16List()
{
    return read(&ArgList::getInt16List, "QList<qint16>", QList<qint16>());
}

QList<qint64> ArgReader::readInt64List()
{
    return read(&ArgList::getInt64List, "QList<qint64>", QList<qint64>());
}

QString ArgReader::toString() const
{
    // The reader's own list is the one printed as m_args; printing it twice adds nothing.
    return ToStringBuilder(QStringLiteral("ArgReader"))
        .add(QStringLiteral("m_args"), m_args->toLogString())
        .add(QStringLiteral("m_nextIndex"), QString::number(m_nextIndex))
        .add(QStringLiteral("m_errorText"), m_errorText)
        .toString();
}
