#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class Asn1Tag;

// A flat list of BER elements back to back, built by appending and read by index; nesting
// is a SEQUENCE, SET or context-specific element holding another list's bytes.
class Asn1ArgList {
public:
    // How the first element at the front of some bytes stands.
    enum class ElementState { Complete, Incomplete, Malformed };

    void appendBoolean(bool value);
    void appendEnumerated(qint32 value);
    void appendInteger(qint32 value);
    void appendNull();
    void appendOctetString(const QByteArray& value);
    // The UTF-8 octets of the text.
    void appendOctetString(const QString& value);
    void appendSequence(const Asn1ArgList& list);
    void appendSet(const Asn1ArgList& list);
    // Context-specific constructed [number] holding the list.
    void appendContextSpecific(int number, const Asn1ArgList& list);
    // Context-specific primitive [number] holding the UTF-8 octets of the text.
    void appendContextSpecific(int number, const QString& value);

    const QByteArray& toByteArray() const { return m_data; }

    // Splits bytes made only of complete elements; false, out untouched, otherwise.
    static bool fromByteArray(const QByteArray& bytes, Asn1ArgList* out);
    // The size of the first element (header and value) in *size when it is complete; lengths
    // are added in 64 bits, so no declared length can wrap the sum.
    static ElementState firstElement(QByteArrayView bytes, qint64* size);

    qint64 count() const { return m_offsets.size(); }
    bool element(qint64 index, bool withHeader, QByteArray* out) const;
    bool readEnumerated(qint64 index, qint32* out) const;
    bool readInteger(qint64 index, qint32* out) const;
    bool readOctetString(qint64 index, QByteArray* out) const;
    // Invalid UTF-8 becomes replacement characters.
    bool readOctetString(qint64 index, QString* out) const;
    bool readSequence(qint64 index, Asn1ArgList* out) const;
    bool readSet(qint64 index, Asn1ArgList* out) const;

private:
    void append(const Asn1Tag& tag, QByteArrayView content);
    QByteArrayView elementView(qint64 index) const;
    // The value of element index when its identifier is the expected one.
    bool value(qint64 index, const Asn1Tag& expected, QByteArrayView* out) const;
    bool readNumber(qint64 index, const Asn1Tag& expected, qint32* out) const;

    QList<qint64> m_offsets;
    QByteArray m_data;
};
