#pragma once

#include <QObject>
#include <QPointer>

class DirectoryServerSession;
class Engine;
class EngineEvent;
class GreenTimer;
class LdapSearchResults;
class PelgarServer;

// Mirrors the users of the directory server in local accounts: shortly after start, every
// interval while synchronisation is on, and at once after each change of the directory options,
// it binds as the configured administrator, reads every entry with the user-name attribute,
// creates or updates their accounts and suspends the directory accounts no longer there.
class DirectoryServerSynchronizer : public QObject {
public:
    // Runs never come closer than this.
    static constexpr qint64 kMinimumIntervalMs = 30000;
    static constexpr int kSearchTimeLimitSeconds = 30;

    DirectoryServerSynchronizer(Engine* engine, PelgarServer* parent);

    // Ends the run in progress and starts another, when enabled.
    void synchronize();
    void abortDirectoryServerSession();

private:
    void onDirectoryServerSessionStateChanged();
    void onDirectoryServerUsersSearchResultsStateChanged(LdapSearchResults* results);
    void onEngineEvent(const EngineEvent& event);

    Engine* const m_engine;
    QPointer<DirectoryServerSession> m_session;
    GreenTimer* m_intervalTimer;
};
