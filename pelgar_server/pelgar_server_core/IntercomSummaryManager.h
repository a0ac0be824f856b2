#pragma once

#include "SharedNetworkMessage.h"

#include <QList>
#include <QObject>

class PelgarServer;
class UserIntercomSummary;
class UserSession;

// The user-level view of the intercom: the union of the summaries of all sessions of a
// user, sent to the user's roommates whenever one of those summaries changes. Keeps no
// summaries of its own; the changes of one event-loop turn wait for its end, so that each
// roommate's connection is handed all of them at once. Main thread only.
class IntercomSummaryManager : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("UserSession.h")

public:
    explicit IntercomSummaryManager(PelgarServer* server);

    // Never null; a user without sessions has four empty sets.
    UserIntercomSummary userIntercomSummary(qint64 userId) const;

public slots:
    // Empties the dying session's summary, so that the roommates learn its rooms are gone.
    void onUserSessionIsAboutToBeDestroyed(UserSession* session);
    void onUserSessionUserIntercomSummaryChanged(UserSession* session);

public:
    // One user's merged summary after one change, as it is told.
    struct Change {
        qint64 userId;
        SharedOutgoingNetworkMessage event;
    };

private:
    void announcePending();

    PelgarServer* const m_server;
    // In the order they happened: each roommate hears them in that order.
    QList<Change> m_pendingChanges;
};
