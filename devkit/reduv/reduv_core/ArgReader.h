#pragma once

#include "ArgList.h"

#include <QSize>

// Sequential, type-exact reader over an ArgList. The first failure is kept as a text and
// every later read returns its default.
class ArgReader {
public:
    explicit ArgReader(const ArgList* args);
    explicit ArgReader(const QByteArray& bytes);
    ArgReader(const ArgReader&) = delete;
    ArgReader& operator=(const ArgReader&) = delete;

    bool hasError() const { return !m_errorText.isEmpty(); }
    QString errorText() const { return m_errorText; }
    bool hasNext() const;

    bool readBool();
    qint8 readInt8();
    qint16 readInt16();
    quint16 readUInt16();
    qint32 readInt32();
    quint32 readUInt32();
    qint64 readInt64();
    QSize readSize();
    QString readString();
    QByteArray readByteArray();
    QList<qint16> readInt16List();
    QList<qint64> readInt64List();

    // For log lines: the list's part is cut as ArgList::toLogString cuts it.
    QString toString() const;

private:
    template <typename T, typename Getter> T read(Getter getter, const char* typeText, T failureValue);

    // The list parsed from bytes; empty when the reader reads a caller's list.
    ArgList m_ownArgs;
    const ArgList* m_args = nullptr;
    qint32 m_nextIndex = 0;
    QString m_errorText;
};
