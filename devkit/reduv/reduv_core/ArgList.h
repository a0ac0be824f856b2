#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

class QSize;

// An ordered list of typed values kept in its serialized, little-endian byte form.
// The byte form is the buffer alone; item offsets are rebuilt when parsing.
class ArgList {
public:
    // Nested lists deeper than this make a buffer invalid, so that bytes from the wire
    // cannot exhaust the stack.
    static constexpr int kMaxNestingDepth = 64;
    // The largest byte form: it must fit the length field of a nested item or a frame.
    static constexpr qint64 kMaxSize = 2147483647;
    // toLogString() keeps this many characters of the text form.
    static constexpr qsizetype kLogTextLimit = 4096;

    ArgList() = default;

    void appendBool(bool value);
    void appendInt8(qint8 value);
    void appendInt16(qint16 value);
    void appendUInt16(quint16 value);
    void appendInt32(qint32 value);
    void appendUInt32(quint32 value);
    void appendInt64(qint64 value);
    void appendDouble(double value);
    void appendInt16List(const QList<qint16>& value);
    void appendInt64List(const QList<qint64>& value);
    void appendByteArray(const QByteArray& value);
    void appendString(const QString& value);
    void appendStringList(const QStringList& value);
    void appendSize(const QSize& value);
    void appendArgList(const ArgList& value);
    // Appends one ByteArray item holding the byte form of the items that writeItems appends
    // to the list it is handed. They are written in place, so a large nested record is not
    // built apart and copied in.
    template <typename WriteItems> void appendByteArrayOfItems(WriteItems writeItems)
    {
        ArgList nested;
        if (beginNestedByteArray(&nested)) {
            writeItems(&nested);
            endNestedByteArray(&nested);
        }
    }

    // Validates the bytes in one walk; on failure returns false and leaves the list alone.
    static bool fromByteArray(const QByteArray& bytes, ArgList* list);
    QByteArray toByteArray() const { return m_buffer; }
    qint64 count() const { return m_offsets.size(); }

    // Type-exact getters: false, with the result untouched, for a wrong index or type.
    bool getBool(qint64 index, bool* value) const;
    bool getInt8(qint64 index, qint8* value) const;
    bool getInt16(qint64 index, qint16* value) const;
    bool getUInt16(qint64 index, quint16* value) const;
    bool getInt32(qint64 index, qint32* value) const;
    bool getUInt32(qint64 index, quint32* value) const;
    bool getInt64(qint64 index, qint64* value) const;
    bool getDouble(qint64 index, double* value) const;
    bool getSize(qint64 index, QSize* value) const;
    bool getByteArray(qint64 index, QByteArray* value) const;
    // The bytes of a ByteArray item where they lie, without a copy; valid while the list
    // lives unchanged.
    bool getByteArrayView(qint64 index, QByteArrayView* value) const;
    bool getString(qint64 index, QString* value) const;
    bool getStringList(qint64 index, QStringList* value) const;
    bool getArgList(qint64 index, ArgList* value) const;
    bool getInt16List(qint64 index, QList<qint16>* value) const;
    bool getInt32List(qint64 index, QList<qint32>* value) const;
    bool getUInt32List(qint64 index, QList<quint32>* value) const;
    bool getInt64List(qint64 index, QList<qint64>* value) const;
    bool getUInt64List(qint64 index, QList<quint64>* value) const;
    bool getFloatList(qint64 index, QList<float>* value) const;
    bool getDoubleList(qint64 index, QList<double>* value) const;

    bool removeAt(qint64 index);
    bool removeLast();

    QString toString() const;
    // The text for a log line: toString() when it has at most kLogTextLimit characters,
    // else its first kLogTextLimit characters, "..." and the list's size in bytes. Costs
    // no more than those characters, however large the list.
    QString toLogString() const;

private:
    const char* payload(qint64 index, quint8 type) const;
    template <typename T> void appendScalar(quint8 type, T value);
    template <typename T> void appendList(quint8 type, const QList<T>& value);
    template <typename T> bool getScalar(qint64 index, quint8 type, T* value) const;
    template <typename T> bool getList(qint64 index, quint8 type, QList<T>* value) const;
    bool startItem(quint8 type, qint64 payloadSize);
    bool appendLength(quint8 type, qint64 length, qint64 payloadSize);
    bool beginNestedByteArray(ArgList* nested);
    void endNestedByteArray(ArgList* nested);

    // 32 bits suffice: the buffer never exceeds kMaxSize.
    QList<quint32> m_offsets;
    QByteArray m_buffer;
};
