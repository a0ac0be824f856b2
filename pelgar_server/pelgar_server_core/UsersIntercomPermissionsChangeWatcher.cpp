/*
 * Takes each change of room access that the notifier announces, runs the intercom summaries of the
 * sessions it concerns through the filter and stores back those that come out different. A change
 * for everyone walks all sessions of the pool; otherwise the sessions of each listed user are
 * looked up. The user ids of the cut sessions come back from refilter and end in a single log
 * line.
 */
#include "UsersIntercomPermissionsChangeWatcher.h"

#include "PelgarServer.h"
#include "RoomAccessChangeNotifier.h"
#include "UserIntercomSummary.h"
#include "UserIntercomSummaryFilter.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QDebug>

namespace {

// Enough to follow a removal in the log; a change for everybody names only how many.
constexpr int kLoggedUserIds = 20;

QString userIdsText(const QList<qint64>& userIds)
{
    QStringList texts;
    // The minimum keeps first() within the list's length, which it requires. Three ids are written
    // in full; of 25 the first 20 are written, followed by "...".
    for (const qint64 userId : userIds.first(qMin(userIds.size(), kLoggedUserIds))) {
        texts.append(QString::number(userId));
    }
    if (userIds.size() > kLoggedUserIds) {
        texts.append(QStringLiteral("..."));
    }
    return texts.join(QLatin1Char(','));
}

} // namespace

// An empty std::function tests false, so leaving the filter out selects the permission rule, and
// refilter has a target to call.
UsersIntercomPermissionsChangeWatcher::UsersIntercomPermissionsChangeWatcher(PelgarServer* server, Filter filter)
    : QObject(server)
    , m_server(server)
    , m_filter(filter ? std::move(filter) : Filter(&filterUserIntercomSummaryByPermissions))
{
    connect(server->roomAccessChangeNotifier(), &RoomAccessChangeNotifier::roomAccessChanged, this,
        &UsersIntercomPermissionsChangeWatcher::onRoomAccessChanged);
}

void UsersIntercomPermissionsChangeWatcher::onRoomAccessChanged(const RoomAccessChange& change)
{
    UserSessionPool* pool = m_server->userSessionPool();
    QList<qint64> cutUserIds;
    if (change.isEveryone) {
        cutUserIds = refilter(pool->allUserSessions());
    } else {
        for (const qint64 userId : change.userIds) {
            cutUserIds.append(refilter(pool->userSessionsByUserId(userId)));
        }
    }
    if (!cutUserIds.isEmpty()) {
        qInfo().noquote() << "Intercom rooms of" << cutUserIds.size()
                          << "session(s) cut to what their users may still use after a change of room access, users:"
                          << userIdsText(cutUserIds);
    }
}

QList<qint64> UsersIntercomPermissionsChangeWatcher::refilter(const QList<UserSession*>& sessions)
{
    QList<qint64> cutUserIds;
    for (UserSession* session : sessions) {
        const UserIntercomSummary current = session->userIntercomSummary();
        const UserIntercomSummary filtered = m_filter(m_server->engine(), current);
        // A session whose summary passes unchanged is not set again. One id is added per cut
        // session, so a user with two of them is listed twice and the logged count is of sessions,
        // not users.
        if (filtered != current) {
            cutUserIds.append(session->userId());
            session->setUserIntercomSummary(filtered);
        }
    }
    return cutUserIds;
}
