/*
 * Checks a login against an LDAP directory in steps driven by the event loop: a bind as the
 * administrator, a search for the user's entry, a bind as that entry with the password given. The
 * entry's values are then synchronized into the local account, and the local database routine
 * makes the answer. A count shared through the server bounds how many logins run at once and
 * queues the others, first come first served. Signals may still arrive after the outcome is
 * settled, so the steps look at m_isFinished first. A routine gives up its place when it is
 * destroyed, not when it answers.
 */
#include "LoginViaDirectoryServerRoutine.h"

#include "DirectoryServerOptions.h"
#include "DirectoryServerSession.h"
#include "DirectoryServerUserSynchronizerUtil.h"
#include "Engine.h"
#include "EngineEvent.h"
#include "LdapClient.h"
#include "LdapSearchResults.h"
#include "PelgarServer.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "ServerPropertyEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "handlers/login/LoginRefusalLog.h"
#include "handlers/login/LoginViaLocalDatabaseRoutine.h"

#include "LogRateLimiter.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <utility>

namespace network_message_processor_impl {

namespace directory_login {

const char kCountName[] = "network_message_processor_impl::LoginViaDirectoryServerRoutine::inProgress";

// The count of a server's logins in progress and the queue of those waiting for a place among
// them, a child of the server: a login that outlives it counts nowhere.
class InProgressCount : public QObject {
public:
    using QObject::QObject;

    // With isCreated false the result may be null: asking for the counts creates nothing.
    static InProgressCount* of(PelgarServer* server, bool isCreated)
    {
        // The cast is unchecked and rests on the name alone: no other direct child of the server
        // may bear it.
        auto* count = static_cast<InProgressCount*>(
            server->findChild<QObject*>(QLatin1String(kCountName), Qt::FindDirectChildrenOnly));
        if (count == nullptr && isCreated) {
            count = new InProgressCount(server);
            count->setObjectName(QLatin1String(kCountName));
        }
        return count;
    }

    // A login in progress is gone: the one waiting longest takes its place.
    void release()
    {
        --value;
        // A loop, since a waiting login that has already finished takes no place: with one free
        // place and a finished login in front, value stays as it is and the next in line is tried.
        while (!waiting.empty() && value < LoginViaDirectoryServerRoutine::kMaxInProgress) {
            LoginViaDirectoryServerRoutine* next = waiting.front();
            waiting.pop_front();
            next->proceed();
        }
    }

    // Raised in proceed() and lowered when the routine is destroyed, so a login that has answered
    // still counts until its deferred deletion.
    int value = 0;
    // Each leaves it when it proceeds or is destroyed.
    std::deque<LoginViaDirectoryServerRoutine*> waiting;
};

} // namespace directory_login

int LoginViaDirectoryServerRoutine::inProgressCount(PelgarServer* server)
{
    const directory_login::InProgressCount* count = directory_login::InProgressCount::of(server, false);
    return count != nullptr ? count->value : 0;
}

int LoginViaDirectoryServerRoutine::waitingCount(PelgarServer* server)
{
    const directory_login::InProgressCount* count = directory_login::InProgressCount::of(server, false);
    return count != nullptr ? int(count->waiting.size()) : 0;
}

// Without a parent, the routine ends by its own deleteLater() and must be made on the heap.
LoginViaDirectoryServerRoutine::LoginViaDirectoryServerRoutine(
    const client_server_protocol::LoginRequest& request, PelgarServer* server, StepGuard stepGuard)
    : QObject(nullptr)
    , m_request(request)
    , m_server(server)
    , m_stepGuard(std::move(stepGuard))
{
    server->engine()->connectEveryChange(this, &LoginViaDirectoryServerRoutine::onEngineEvent);
}

LoginViaDirectoryServerRoutine::~LoginViaDirectoryServerRoutine()
{
    // Null for a login refused in start(), for one that finished before its turn came, and once
    // the server's count is gone: there is no place to give back.
    if (m_counted == nullptr) {
        return;
    }
    // Its connections go before the next login makes its own.
    delete m_userSession;
    delete m_adminSession;
    auto* count = static_cast<directory_login::InProgressCount*>(m_counted.data());
    // A waiting login never raised value, so it only leaves the queue. The search finds it, as
    // m_isWaiting is cleared as soon as release() has taken it out.
    if (m_isWaiting) {
        count->waiting.erase(std::find(count->waiting.begin(), count->waiting.end(), this));
    } else {
        count->release();
    }
}

// The caller connects to done before this call: a refusal emits it before start() returns.
void LoginViaDirectoryServerRoutine::start()
{
    // An empty password would be an unauthenticated bind, which directories accept for any DN.
    if (m_request.password().isEmpty()) {
        finishWithStatus(LoginResponseStatus::DirectoryServerInvalidCredentialsError);
        return;
    }
    directory_login::InProgressCount* count = directory_login::InProgressCount::of(m_server, true);
    const bool isPlaceFree = count->value < kMaxInProgress;
    // A login is refused at once only when the places and the queue are both full. It leaves
    // m_counted null, so its destructor touches neither.
    if (!isPlaceFree && count->waiting.size() >= size_t(kMaxWaiting)) {
        static LogRateLimiter limiter;
        warnLoginRefused(limiter,
            QStringLiteral("%1 directory logins are in progress and %2 wait already.")
                .arg(kMaxInProgress)
                .arg(kMaxWaiting));
        finishWithStatus(LoginResponseStatus::DirectoryServerUnavailableError);
        return;
    }
    // The time a login waits counts against its deadline.
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this,
        [this] { finishWithStatus(LoginResponseStatus::DirectoryServerUnavailableError); });
    m_timeout->start(kOverallTimeoutMs);
    // Set only past the refusals: the destructor reads it as a place held or a wait in the queue.
    m_counted = count;
    if (!isPlaceFree) {
        m_isWaiting = true;
        count->waiting.push_back(this);
        return;
    }
    proceed();
}

void LoginViaDirectoryServerRoutine::proceed()
{
    // Both callers leave the routine outside the queue, so the destructor must not look for it
    // there.
    m_isWaiting = false;
    if (m_isFinished) {
        // Ended while it waited (its deadline, a change of the options): it takes no place.
        m_counted = nullptr;
        return;
    }
    ++static_cast<directory_login::InProgressCount*>(m_counted.data())->value;
    const DirectoryServerOptions options = m_server->engine()->serverPropertyEngine()->directoryServerOptions();
    m_adminSession = createDirectoryServerSession(options.adminDn(), options.adminPassword());
    connectGuarded(m_adminSession->ldapClient(), &LdapClient::stateChanged,
        &LoginViaDirectoryServerRoutine::onDirectoryServerAdminSessionStateChanged);
}

// Runs a step inside the caller's guard, which may keep an exception to itself; isCompleted then
// tells that the step was cut short.
void LoginViaDirectoryServerRoutine::runGuarded(void (LoginViaDirectoryServerRoutine::*step)())
{
    if (!m_stepGuard) {
        (this->*step)();
        return;
    }
    bool isCompleted = false;
    m_stepGuard([&] {
        (this->*step)();
        isCompleted = true;
    });
    if (!isCompleted) {
        // No done here: answering the failure is the guard's part. The timer exists, since guarded
        // steps are connected only from proceed() on, after start() has made it.
        m_isFinished = true;
        m_timeout->stop();
        deleteLater();
    }
}

DirectoryServerSession* LoginViaDirectoryServerRoutine::createDirectoryServerSession(
    const QString& dn, const QString& password)
{
    return new DirectoryServerSession(m_server->engine(), dn, password, this);
}

void LoginViaDirectoryServerRoutine::onDirectoryServerAdminSessionStateChanged()
{
    if (m_isFinished) {
        return;
    }
    switch (m_adminSession->ldapClient()->state()) {
    case LdapClient::Connected:
        return;
    // The administrator's credentials come from the server's options, so their refusal says
    // nothing about the user's password.
    case LdapClient::BindFailed:
        finishWithStatus(LoginResponseStatus::DirectoryServerMisconfigurationError);
        return;
    case LdapClient::Bound: {
        // A second report of Bound must not start a second search.
        if (m_searchResults != nullptr) {
            return;
        }
        const DirectoryServerOptions options = m_server->engine()->serverPropertyEngine()->directoryServerOptions();
        // The name goes in as the value of an equality match, not as part of a filter text to be
        // parsed.
        const LdapSearchParameters parameters(options.baseDnForUserAuth(), LdapSearchParameters::WholeSubtree,
            LdapSearchParameters::DerefAlways, 0, kSearchTimeLimitSeconds, false,
            QSharedPointer<LdapSearchFilter>(
                new LdapSearchEqualityMatchFilter(options.attrNameForUserAuth(), toLdapOctets(m_request.userName()))),
            DirectoryServerUserSynchronizerUtil::requestedAttributeNames(m_server->engine()));
        m_searchResults = m_adminSession->ldapClient()->search(parameters);
        if (m_searchResults != nullptr) {
            connectGuarded(m_searchResults, &LdapSearchResults::stateChanged,
                &LoginViaDirectoryServerRoutine::onDirectoryServerUserSearchResultsStateChanged);
        }
        return;
    }
    // This holds after the search too: such a state of the administrator's session ends a login
    // whose user bind is still under way.
    default:
        finishWithStatus(LoginResponseStatus::DirectoryServerUnavailableError);
        return;
    }
}

void LoginViaDirectoryServerRoutine::onDirectoryServerUserSearchResultsStateChanged()
{
    // A user session means that the result has been dealt with: a further signal must not start a
    // second bind.
    if (m_isFinished || m_userSession != nullptr) {
        return;
    }
    // Used by the debug lines alone; the search was built from the filter.
    const QString query = m_server->engine()->serverPropertyEngine()->directoryServerOptions().attrNameForUserAuth()
        + QLatin1Char('=') + m_request.userName();
    // A search ended by a limit or an error is no proof that the user is missing.
    if (m_searchResults->state() != LdapSearchResults::Done
        || m_searchResults->result().code() != LdapResultCode::Success) {
        qDebug().noquote() << "Directory Server search failure, search query:" << query;
        finishWithStatus(LoginResponseStatus::DirectoryServerUserSearchError);
        return;
    }
    const QList<LdapSearchResultEntry>& entries = m_searchResults->entries();
    if (entries.isEmpty()) {
        qDebug().noquote() << "Directory Server search empty, search query:" << query;
        finishWithStatus(LoginResponseStatus::NoSuchUserError);
        return;
    }
    // With two entries nothing tells whose password is to be checked, so neither is tried.
    if (entries.size() > 1) {
        qDebug().noquote() << "Directory Server search found duplicates, search query:" << query;
        finishWithStatus(LoginResponseStatus::DirectoryServerDuplicateUsersError);
        return;
    }
    // This bind is the password check: the entry's own DN with the password from the request.
    m_userSession = createDirectoryServerSession(entries.first().objectName(), m_request.password());
    connectGuarded(m_userSession->ldapClient(), &LdapClient::stateChanged,
        &LoginViaDirectoryServerRoutine::onDirectoryServerUserSessionStateChanged);
    // Kept with the session until the bind succeeds, when handOverToLocalRoutine() reads them for
    // the synchronization.
    m_userSession->setUserEntryValues(entries.first().attributes());
}

void LoginViaDirectoryServerRoutine::onDirectoryServerUserSessionStateChanged()
{
    if (m_isFinished) {
        return;
    }
    switch (m_userSession->ldapClient()->state()) {
    case LdapClient::Connected:
        return;
    case LdapClient::BindFailed:
        // Here the refused credentials are the user's own, unlike in the administrator's session.
        finishWithStatus(LoginResponseStatus::DirectoryServerInvalidCredentialsError);
        return;
    case LdapClient::Bound:
        handOverToLocalRoutine();
        return;
    default:
        finishWithStatus(LoginResponseStatus::DirectoryServerUnavailableError);
        return;
    }
}

void LoginViaDirectoryServerRoutine::handOverToLocalRoutine()
{
    // Accounts are kept under lower-case names: the local check must look for that one.
    const QString userName = m_request.userName().toLower();
    const User existing = m_server->engine()->userEngine()->userByUserName(userName);
    // A local account of the same name keeps its own password: the directory vouches only for
    // the accounts it brought in.
    const bool keepsItsPassword = !existing.isNull() && !existing.properties().isUserFromDirectoryServer();
    // For other accounts the password the directory has just accepted is hashed anew, so that the
    // local check does not meet an older one.
    const QString passwordHash
        = keepsItsPassword ? existing.passwordHash() : User::passwordHashFromPassword(m_request.password());
    DirectoryServerUserSynchronizerUtil util(
        m_server->engine(), userName, passwordHash, m_userSession->userEntryValues());
    // Synchronized before the local routine starts, which needs the account in place.
    if (!util.sync()) {
        finishWithStatus(LoginResponseStatus::DirectoryServerUnsupportedUserNameError);
        return;
    }
    // From here the answer is the local routine's. The timer still runs, but finishWithStatus()
    // returns at this flag, so no second answer follows.
    m_isFinished = true;
    // The same request under the lower-case name: "JDoe" is passed on as "jdoe", with the
    // request's id unchanged.
    const client_server_protocol::LoginRequest request(m_request.requestId(), userName, m_request.password(),
        m_request.clientType(), m_request.clientDeviceToken(), m_request.isClientSignedByProductionCertificate());
    auto* routine = new LoginViaLocalDatabaseRoutine(request, m_server);
    // The signal is passed on only while this object lives: the local routine has to emit it
    // before the deferred deletion below takes effect.
    connect(routine, &LoginViaLocalDatabaseRoutine::done, this, &LoginViaDirectoryServerRoutine::done);
    routine->startAndDeleteLater();
    deleteLater();
}

void LoginViaDirectoryServerRoutine::onEngineEvent(const EngineEvent& event)
{
    // The type is checked before the cast below, which does not check it.
    if (m_isFinished || event.type().value() != EngineEventType::ServerPropertyChanged) {
        return;
    }
    const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(event);
    // Sessions opened with the former options are not carried on. A waiting login is ended as
    // well, and proceed() later passes over it.
    if (changed.serverProperty().type().value() == ServerPropertyType::DirectoryServerOptions) {
        finishWithStatus(LoginResponseStatus::DirectoryServerUnavailableError);
    }
}

// The first outcome wins: a deadline, a changed option and a directory reply may each get here,
// and done must be emitted once.
void LoginViaDirectoryServerRoutine::finishWithStatus(const LoginResponseStatus& status)
{
    if (m_isFinished) {
        return;
    }
    m_isFinished = true;
    // Null when start() refused the login before making the timer.
    if (m_timeout != nullptr) {
        m_timeout->stop();
    }
    emit done(client_server_protocol::LoginResponse(
                  m_request.requestId(), status, QByteArray(), -1, m_server->isCloudModeEnabled()),
        nullptr, false);
    // Deferred, because this often runs inside a signal of the routine's own timer or sessions,
    // which an immediate delete would destroy while they are emitting.
    deleteLater();
}

} // namespace network_message_processor_impl
