#pragma once

#include "LoginRequest.h"
#include "LoginResponse.h"

#include <QObject>
#include <QPointer>

#include <functional>

class DirectoryServerSession;
class EngineEvent;
class LdapSearchResults;
class PelgarServer;
class QTimer;
class UserSession;

namespace network_message_processor_impl {

// Checks a login against the directory server: binds as the configured administrator, finds
// the one entry of the user name, binds as that entry with the given password, brings the
// local account up to date from the entry and lets the local routine finish the login. Every
// outcome ends in one done, but a storage failure, which its step guard answers; the routine
// then deletes itself.
class LoginViaDirectoryServerRoutine : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("UserSession.h")
    Q_MOC_INCLUDE("EngineEvent.h")

public:
    // A directory that accepts the connection but never answers must not hold the client.
    static constexpr int kOverallTimeoutMs = 30000;
    static constexpr int kSearchTimeLimitSeconds = 8;
    // Each login holds up to two connections to the directory for up to kOverallTimeoutMs: the
    // logins in progress together are bounded. One past the bound waits, in the order they came,
    // and starts as another ends, within its own kOverallTimeoutMs from its start: a server's
    // restart brings every client's login at once.
    static constexpr int kMaxInProgress = 32;
    // Past it a login is refused at once with DirectoryServerUnavailableError.
    static constexpr int kMaxWaiting = 1000;

    // The server's logins started and not yet gone with their connections.
    static int inProgressCount(PelgarServer* server);
    // The server's logins waiting for one of those to end.
    static int waitingCount(PelgarServer* server);

    // Runs a step of the routine for whoever waits for it, answering a storage failure in it
    // (as RequestHandler's guard does); without one, a step runs bare.
    using StepGuard = std::function<void(const std::function<void()>& step)>;

    LoginViaDirectoryServerRoutine(
        const client_server_protocol::LoginRequest& request, PelgarServer* server, StepGuard stepGuard = {});
    ~LoginViaDirectoryServerRoutine() override;

    void start();
    // Begins the directory's part once a place among the logins in progress is free; one that
    // ended while it waited takes none.
    void proceed();

signals:
    void done(const client_server_protocol::LoginResponse& loginResponse, UserSession* userSessionOrNullptr,
        bool isNewUserSession);

private slots:
    void onDirectoryServerAdminSessionStateChanged();
    void onDirectoryServerUserSessionStateChanged();
    void onDirectoryServerUserSearchResultsStateChanged();
    void onEngineEvent(const EngineEvent& event);

private:
    DirectoryServerSession* createDirectoryServerSession(const QString& dn, const QString& password);
    // The directory's answers come from the event loop, outside the handler's own guard: each
    // is taken through the step guard, and one that failed on the storage ends the routine
    // without a done of its own, the guard having answered.
    void runGuarded(void (LoginViaDirectoryServerRoutine::*step)());
    template <typename Sender, typename Signal>
    void connectGuarded(Sender* sender, Signal signal, void (LoginViaDirectoryServerRoutine::*step)())
    {
        connect(sender, signal, this, [this, step] { runGuarded(step); });
    }
    void finishWithStatus(const LoginResponseStatus& status);
    void handOverToLocalRoutine();

    const client_server_protocol::LoginRequest m_request;
    PelgarServer* const m_server;
    const StepGuard m_stepGuard;
    DirectoryServerSession* m_adminSession = nullptr;
    DirectoryServerSession* m_userSession = nullptr;
    LdapSearchResults* m_searchResults = nullptr;
    QTimer* m_timeout = nullptr;
    bool m_isFinished = false;
    // Where this login is counted while in progress or waiting; null before and after.
    QPointer<QObject> m_counted;
    bool m_isWaiting = false;
};

} // namespace network_message_processor_impl
