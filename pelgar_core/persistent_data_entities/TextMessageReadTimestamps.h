#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// For one text message: user id -> UTC milliseconds at which that user read it, in
// ascending user id.
class TextMessageReadTimestamps : public QMap<qint64, qint64> {
public:
    using QMap<qint64, qint64>::QMap;

    // 16 bytes per entry (user id, time; little-endian), no header; empty for no entries.
    QByteArray toByteArray() const;
    // A later record of the same user replaces the earlier time; a tail shorter than one
    // record is ignored.
    static TextMessageReadTimestamps fromByteArray(const QByteArray& bytes);

    // TextMessageReadTimestamps[3:100, 12:200].
    QString toString() const;
};
