/*
 * Turns intercom summaries into flat runs of list items and back, prints presence and summary
 * collections as text, and scans packed presence records for status numbers that PresenceStatus
 * does not define. The list forms call the single-summary forms once per entry, so both share one
 * item order. Both readers assign their output at the very end, so a failed read leaves the
 * caller's value as it was.
 */
#include "PresenceAndIntercomItems.h"

#include <QStringList>

#include <algorithm>

namespace client_server_protocol_impl {

void UserIntercomSummaryItems::write(ArgList& list, const UserIntercomSummary& summary)
{
    list.appendInt64(summary.userId());
    list.appendInt64List(summary.roomIdsToReceiveAudioFrom().list());
    list.appendInt64List(summary.roomIdsToStreamAudioTo().list());
    list.appendInt64List(summary.roomIdsToReceiveCameraFrom().list());
    list.appendInt64List(summary.roomIdsToStreamCameraTo().list());
}

bool UserIntercomSummaryItems::read(ArgCursor& cursor, UserIntercomSummary* summary)
{
    qint64 userId = 0;
    // Filled in the order in which write() appends the sets: receive audio, stream audio, receive
    // camera, stream camera. The indexes passed to the constructor below depend on it, and since
    // the four lists share one type, a swap would still compile.
    QList<qint64> roomIdLists[4];
    if (!arg_item::Int64Item::read(cursor, &userId)) {
        return false;
    }
    for (QList<qint64>& roomIds : roomIdLists) {
        if (!arg_item::Int64ListItem::read(cursor, &roomIds)) {
            return false;
        }
    }
    *summary = UserIntercomSummary(userId, FlatSet<qint64>(roomIdLists[0]), FlatSet<qint64>(roomIdLists[1]),
        FlatSet<qint64>(roomIdLists[2]), FlatSet<qint64>(roomIdLists[3]));
    return true;
}

void UserIntercomSummaryListItems::write(ArgList& list, const QList<UserIntercomSummary>& summaries)
{
    for (const UserIntercomSummary& summary : summaries) {
        UserIntercomSummaryItems::write(list, summary);
    }
}

bool UserIntercomSummaryListItems::read(ArgCursor& cursor, QList<UserIntercomSummary>* summaries)
{
    QList<UserIntercomSummary> result;
    // Each pass takes five items, so ten items give two summaries; with eleven, the third pass
    // reads an id, finds no list after it and fails the whole read. No items at all give an empty
    // list.
    while (cursor.index() < cursor.count()) {
        UserIntercomSummary summary;
        if (!UserIntercomSummaryItems::read(cursor, &summary)) {
            return false;
        }
        result.append(summary);
    }
    *summaries = result;
    return true;
}

// QMap iterates by ascending key, so the entries print in order of user id; an empty map gives {}.
QString presenceStatusesText(const QMap<qint64, PresenceStatus>& presenceStatuses)
{
    QStringList entries;
    for (auto it = presenceStatuses.cbegin(); it != presenceStatuses.cend(); ++it) {
        entries.append(QString::number(it.key()) + QLatin1Char(':') + it.value().name());
    }
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString userIntercomSummariesText(const QList<UserIntercomSummary>& summaries)
{
    QStringList texts;
    for (const UserIntercomSummary& summary : summaries) {
        texts.append(summary.toString());
    }
    return QLatin1Char('{') + texts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

bool hasUndefinedPresenceStatus(const QByteArray& presenceRecords)
{
    // The id (8 bytes), then the status byte; a part record at the end is not read.
    constexpr qsizetype kRecordSize = 9;
    const QList<PresenceStatus>& defined = PresenceStatus::values();
    // The bound admits whole records: with 20 bytes, records are read at offsets 0 and 9, and the
    // last 2 bytes are left.
    for (qsizetype offset = 0; offset + kRecordSize <= presenceRecords.size(); offset += kRecordSize) {
        // Without the cast to quint8, a byte of 0x80 or above would turn negative where char is
        // signed.
        const int number = quint8(presenceRecords.at(offset + 8));
        const bool isDefined = std::any_of(defined.cbegin(), defined.cend(),
            [number](const PresenceStatus& status) { return int(status.value()) == number; });
        if (!isDefined) {
            return true;
        }
    }
    return false;
}

} // namespace client_server_protocol_impl
