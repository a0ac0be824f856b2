#pragma once

#include <QList>
#include <QString>

namespace network_message_processor_impl {

// The bytes of records one list answer carries: nine tenths of a frame, as an answer of text
// messages by id, so that its other items and the frame's head fit with room to spare.
inline constexpr qint64 kMaxAnswerRecordBytes = 7549747;
// Allowance per record for its item header in the list.
inline constexpr qint64 kAnswerRecordItemBytes = 16;

// What an answer left out because it would not fit: records stored before their values were
// bounded, too large for any answer a client can read. Collected while the answer is built,
// logged once when it is done.
class LeftOutRecords {
public:
    // The answer's name and what its records are ("text message", "user", "room").
    LeftOutRecords(QString answerName, QString recordName);

    void add(qint64 id, qint64 bytes) { m_records.append({ id, bytes }); }
    bool isEmpty() const { return m_records.isEmpty(); }

    // One warning for all of the answer: "<answer> leaves out N <record>(s) larger than the M
    // bytes it carries: ID (B bytes), ...".
    void log(qint64 limitBytes) const;

private:
    struct Record {
        qint64 id;
        qint64 bytes;
    };

    QString m_answerName;
    QString m_recordName;
    QList<Record> m_records;
};

// The records in their order, as many as the answer's bytes carry: one that alone passes them
// is left out and noted, and the first that would take the answer past them ends it (the
// client asks again for what it misses). sizeOf gives a record's bytes on the wire.
template <typename Record, typename SizeOf, typename IdOf>
QList<Record> recordsWithinAnswer(
    const QList<Record>& records, const SizeOf& sizeOf, const IdOf& idOf, LeftOutRecords* leftOut)
{
    QList<Record> kept;
    qint64 bytes = 0;
    for (const Record& record : records) {
        const qint64 size = sizeOf(record) + kAnswerRecordItemBytes;
        if (size > kMaxAnswerRecordBytes) {
            leftOut->add(idOf(record), size);
            continue;
        }
        bytes += size;
        if (bytes > kMaxAnswerRecordBytes) {
            break;
        }
        kept.append(record);
    }
    leftOut->log(kMaxAnswerRecordBytes);
    return kept;
}

} // namespace network_message_processor_impl
