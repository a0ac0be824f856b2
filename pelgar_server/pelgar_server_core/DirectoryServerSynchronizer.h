#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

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
// The search is paged, and nothing is changed before its last page has come; the answer is then
// applied in slices, so that clients are served meanwhile however large the directory.
class DirectoryServerSynchronizer : public QObject {
public:
    // Runs never come closer than this.
    static constexpr qint64 kMinimumIntervalMs = 30000;
    // The directory's limit for each page of the search.
    static constexpr int kSearchTimeLimitSeconds = 30;
    // Entries per page: below the 1,000 that common directory servers give a search at most.
    static constexpr int kSearchPageSize = 500;
    // The work applying the answer does in one pass of the event loop before letting others on.
    static constexpr qint64 kApplySliceMs = 20;

    DirectoryServerSynchronizer(Engine* engine, PelgarServer* parent);
    ~DirectoryServerSynchronizer() override;

    // Ends the run in progress and starts another, when enabled.
    void synchronize();
    void abortDirectoryServerSession();

private:
    struct Run;

    void onDirectoryServerSessionStateChanged();
    void onDirectoryServerUsersSearchResultsStateChanged(LdapSearchResults* results);
    void onEngineEvent(const EngineEvent& event);
    // The one warning of a run that changes nothing.
    void warnRunFailed(const QString& reason);
    void scheduleSlice();
    void applySlice();
    // One step of applying the answer; false once the run is complete.
    bool applyStep(Run& run);

    Engine* const m_engine;
    QPointer<DirectoryServerSession> m_session;
    GreenTimer* m_intervalTimer;
    // The answer being applied; none while searching or idle.
    std::unique_ptr<Run> m_run;
    quint64 m_runCount = 0;
    bool m_hasRunWarned = false;
};
