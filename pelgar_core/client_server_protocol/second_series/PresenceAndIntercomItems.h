#pragma once

#include "FieldTable.h"
#include "PresenceStatus.h"
#include "UserIntercomSummary.h"

#include <QList>
#include <QMap>

// Field-table item types and texts of the presence and intercom messages.
namespace client_server_protocol_impl {

// One summary as five items: Int64 user id, then the four room-id sets as Int64List in the
// summary's order. Read back it is never null; its null flag does not travel.
struct UserIntercomSummaryItems {
    using Value = UserIntercomSummary;
    static void write(ArgList& list, const UserIntercomSummary& summary);
    static bool read(ArgCursor& cursor, UserIntercomSummary* summary);
};
inline constexpr UserIntercomSummaryItems userIntercomSummaryItems {};

// Summaries of five items each up to the end of the list; a summary cut short fails.
struct UserIntercomSummaryListItems {
    using Value = QList<UserIntercomSummary>;
    static void write(ArgList& list, const QList<UserIntercomSummary>& summaries);
    static bool read(ArgCursor& cursor, QList<UserIntercomSummary>* summaries);
};
inline constexpr UserIntercomSummaryListItems userIntercomSummaryListItems {};

// {7:Available, 9:Away}
QString presenceStatusesText(const QMap<qint64, PresenceStatus>& presenceStatuses);
// {summary text, ...}
QString userIntercomSummariesText(const QList<UserIntercomSummary>& summaries);

// Whether a record of packed presence records carries a status number that PresenceStatus
// does not define (which the map holds as the fallback).
bool hasUndefinedPresenceStatus(const QByteArray& presenceRecords);

} // namespace client_server_protocol_impl
