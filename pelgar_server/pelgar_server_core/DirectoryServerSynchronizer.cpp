/*
 * Runs the synchronisation as a chain of callbacks: a timer or an options change starts it, the
 * session's states lead to the search, and a successful answer becomes a Run that is applied step
 * by step from the event loop. The session and the Run follow one another, since the session is
 * dropped before its answer is applied. Starting again discards both, so code that resumes later
 * or calls into the engine must check that its Run is still the current one.
 */
#include "DirectoryServerSynchronizer.h"

#include "DirectoryFieldMapping.h"
#include "DirectoryServerOptions.h"
#include "DirectoryServerSession.h"
#include "DirectoryServerUserSynchronizerUtil.h"
#include "Engine.h"
#include "EngineEvent.h"
#include "GreenTimer.h"
#include "LdapClient.h"
#include "LdapSearchResults.h"
#include "PelgarServer.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "ServerPropertyEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSet.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QTimer>

namespace directory_sync_impl {

// A password nobody knows: 16 random bytes in upper-case hexadecimal.
QString unknownPasswordHash()
{
    // The 16 bytes are filled as four 32-bit numbers, hence the count of 4, and become 32
    // hexadecimal characters. Only the hash leaves this function.
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return User::passwordHashFromPassword(QString::fromLatin1(bytes.toHex().toUpper()));
}

} // namespace directory_sync_impl

// A complete answer of the directory on its way into the accounts: its entries named first,
// then each account created or updated, then the accounts no longer there suspended.
struct DirectoryServerSynchronizer::Run {
    // The phases follow in this order and none is entered twice. Absent accounts can be told only
    // once all names are collected.
    enum Phase { Naming, Applying, FindingAbsent, Suspending };

    // Tells a queued slice whether the run it was meant for is still the current one.
    quint64 number = 0;
    Phase phase = Naming;
    QString nameAttribute;
    DirectoryFieldMapping mapping;
    QList<LdapSearchResultEntry> entries;
    qsizetype nextEntry = 0;
    // Keyed by the lower-cased user name. It is filled while naming and must not change
    // afterwards, because nextUser points into it and the later phases look names up in it.
    QMap<QString, QList<LdapAttribute>> attributesByUserName;
    // Set when naming ends; not to be read before.
    QMap<QString, QList<LdapAttribute>>::const_iterator nextUser;
    // Ids rather than users, so that each account is read afresh when its turn comes.
    QList<qint64> absentUserIds;
    qsizetype nextAbsent = 0;
};

// The first run is started by a zero timer, so it begins from the event loop and not inside this
// constructor. That timer deletes itself after firing; the interval timer is kept and armed again
// by each run.
DirectoryServerSynchronizer::DirectoryServerSynchronizer(Engine* engine, PelgarServer* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_intervalTimer(new GreenTimer(this))
{
    engine->connectEveryChange(this, &DirectoryServerSynchronizer::onEngineEvent);
    m_intervalTimer->setSingleShot(true);
    connect(m_intervalTimer, &GreenTimer::timeout, this, &DirectoryServerSynchronizer::synchronize);
    auto* firstRun = new GreenTimer(this);
    firstRun->setInterval(0);
    firstRun->setSingleShot(true);
    connect(firstRun, &GreenTimer::timeout, this, &DirectoryServerSynchronizer::synchronize);
    connect(firstRun, &GreenTimer::timeout, firstRun, &QObject::deleteLater);
    firstRun->start();
}

// Defined here, where Run is a complete type, as the unique_ptr needs to delete it.
DirectoryServerSynchronizer::~DirectoryServerSynchronizer() = default;

// Clears away the old session, run and timer before looking at the options, so switching
// synchronisation off also stops what is in progress. When it is off the timer stays idle, and a
// change of the options is what starts it again.
void DirectoryServerSynchronizer::synchronize()
{
    m_intervalTimer->stop();
    abortDirectoryServerSession();
    m_run.reset();
    m_hasRunWarned = false;
    const DirectoryServerOptions options = m_engine->serverPropertyEngine()->directoryServerOptions();
    if (!options.isDirectoryServerEnabled() || !options.isUserSyncEnabled()) {
        return;
    }
    m_session = new DirectoryServerSession(m_engine, options.adminDn(), options.adminPassword(), this);
    connect(m_session->ldapClient(), &LdapClient::stateChanged, this,
        &DirectoryServerSynchronizer::onDirectoryServerSessionStateChanged);
    // Armed before the outcome is known, so a failed run is followed by another attempt. An
    // interval of 10000 ms in the options is raised to 30000.
    m_intervalTimer->start(std::max(options.userSyncIntervalInMillis(), kMinimumIntervalMs));
}

void DirectoryServerSynchronizer::abortDirectoryServerSession()
{
    if (m_session.isNull()) {
        return;
    }
    // Nothing the dying session still receives may reach a handler.
    m_session->ldapClient()->disconnect();
    // Deleted later rather than at once, since this is also called from handlers of signals that
    // the session's own client is sending.
    m_session->deleteLater();
    m_session = nullptr;
}

void DirectoryServerSynchronizer::warnRunFailed(const QString& reason)
{
    // The flag is cleared by synchronize, so the next run can warn again.
    if (m_hasRunWarned) {
        return;
    }
    m_hasRunWarned = true;
    qWarning().noquote() << "Directory Server synchronization failed, no User was created, updated or suspended:"
                         << reason;
}

// Drives the run up to the search. The bind is sent by the session itself, which watches the same
// signal, so Connected needs nothing here.
void DirectoryServerSynchronizer::onDirectoryServerSessionStateChanged()
{
    if (m_session.isNull()) {
        return;
    }
    // Kept in a local, because the default branch drops the session and still needs the state to
    // choose its reason.
    const int state = m_session->ldapClient()->state();
    switch (state) {
    case LdapClient::Connected:
        return;
    // The presence filter matches entries that have the user-name attribute at all, whatever its
    // value. The requested attributes are that name and the mapped ones.
    case LdapClient::Bound: {
        const DirectoryServerOptions options = m_engine->serverPropertyEngine()->directoryServerOptions();
        LdapSearchParameters parameters(options.baseDnForUserAuth(), LdapSearchParameters::WholeSubtree,
            LdapSearchParameters::DerefAlways, 0, kSearchTimeLimitSeconds, false,
            QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter(options.attrNameForUserAuth())),
            DirectoryServerUserSynchronizerUtil::requestedAttributeNames(m_engine));
        parameters.setPageSize(kSearchPageSize);
        if (LdapSearchResults* results = m_session->ldapClient()->search(parameters)) {
            connect(results, &LdapSearchResults::stateChanged, this,
                [this, results] { onDirectoryServerUsersSearchResultsStateChanged(results); });
        }
        return;
    }
    default:
        abortDirectoryServerSession();
        warnRunFailed(state == LdapClient::BindFailed
                ? QStringLiteral("the directory server refused the administrator's bind")
                : QStringLiteral("the directory server could not be reached or closed the connection"));
        return;
    }
}

// Turns a finished search into a Run, or leaves the accounts untouched. Both tests are needed:
// Done says that the search ended, Success that it ended with a full result. After a failure the
// interval timer is still armed and brings the next attempt.
void DirectoryServerSynchronizer::onDirectoryServerUsersSearchResultsStateChanged(LdapSearchResults* results)
{
    // The session has done its part, whatever the outcome: a connection it loses from now on is
    // no failure of this run.
    abortDirectoryServerSession();
    // Only a complete answer may suspend anybody: a search cut short by a size or time limit,
    // a wrong base or missing rights lists only some of the users, or none.
    if (results->state() != LdapSearchResults::Done || results->result().code() != LdapResultCode::Success) {
        qDebug().noquote() << "Directory Server search failure" << results->result().toString();
        warnRunFailed(results->state() != LdapSearchResults::Done
                ? QStringLiteral("the connection to the directory server was lost during the search")
                : QStringLiteral("the search ended with ") + results->result().code().toString());
        return;
    }
    const DirectoryServerOptions options = m_engine->serverPropertyEngine()->directoryServerOptions();
    m_run = std::make_unique<Run>();
    // The number, name attribute and mapping are fixed here for the whole run.
    m_run->number = ++m_runCount;
    m_run->nameAttribute = options.attrNameForUserAuth();
    m_run->mapping = options.fieldMapping();
    // Taken over, not copied: the answer of a large directory is the run's largest piece.
    m_run->entries.swap(results->entries());
    scheduleSlice();
}

// Queues the next slice behind the events already waiting. The callback may outlive its run: if it
// was queued for run 3 and run 4 has begun since, the numbers differ and it does nothing, so run 4
// is not advanced by two chains of slices at once.
void DirectoryServerSynchronizer::scheduleSlice()
{
    QTimer::singleShot(0, this, [this, number = m_run->number] {
        if (m_run != nullptr && m_run->number == number) {
            applySlice();
        }
    });
}

// Takes steps until the run is complete or the time is used up. The clock is read after a step, so
// a slice makes at least one step and may exceed its limit by the length of the last.
void DirectoryServerSynchronizer::applySlice()
{
    Run* const run = m_run.get();
    QElapsedTimer slice;
    slice.start();
    while (applyStep(*run)) {
        // A step works through the engine, and a synchronize called meanwhile destroys the run.
        // The old pointer may then dangle, so its address is compared but it is not followed.
        if (m_run.get() != run) {
            return; // a new run began meanwhile
        }
        if (slice.elapsed() >= kApplySliceMs) {
            scheduleSlice();
            return;
        }
    }
    // The same check as in the loop: a newer run must not be thrown away by the end of the old
    // one.
    if (m_run.get() == run) {
        m_run.reset();
    }
}

// Does one small piece of work and moves the position in the run forward. Passing to the next
// phase is a step of its own and returns true; false comes when no absent account is left.
bool DirectoryServerSynchronizer::applyStep(Run& run)
{
    UserEngine* users = m_engine->userEngine();
    switch (run.phase) {
    case Run::Naming: {
        if (run.nextEntry == run.entries.size()) {
            // The entry list is no longer needed: the map holds the attributes from here on.
            run.entries = {};
            run.nextUser = run.attributesByUserName.cbegin();
            run.phase = Run::Applying;
            return true;
        }
        const QList<LdapAttribute>& attributes = run.entries.at(run.nextEntry++).attributes();
        QStringList names;
        for (const LdapAttribute& attribute : attributes) {
            if (attribute.description() == run.nameAttribute) {
                names = attribute.stringValues();
                break;
            }
        }
        // An entry without a value for the name attribute cannot be matched to an account and is
        // passed over.
        if (names.isEmpty()) {
            return true;
        }
        // Only the first value counts as the name. Entries named Anna and ANNA both become anna:
        // the first is kept, the second is logged and left out.
        const QString userName = names.first().toLower();
        if (run.attributesByUserName.contains(userName)) {
            qWarning().noquote() << QStringLiteral(
                                        "Found duplicate userName records when synchronizing Directory Users, "
                                        " probably you have two or more Directory Users with different letters case, "
                                        " Pelgar lower-cases all User names, duplicate userName : ")
                    + userName;
            return true;
        }
        run.attributesByUserName.insert(userName, attributes);
        return true;
    }
    case Run::Applying: {
        if (run.nextUser == run.attributesByUserName.cend()) {
            run.phase = Run::FindingAbsent;
            return true;
        }
        const QString& userName = run.nextUser.key();
        const User existing = users->userByUserName(userName);
        // An existing account keeps its password hash, while a new one gets the hash of a random
        // password.
        const QString hash = existing.isNull() ? directory_sync_impl::unknownPasswordHash() : existing.passwordHash();
        // The result is not looked at: a name that sync refuses stays in the map, so an account of
        // that name is not taken for absent.
        DirectoryServerUserSynchronizerUtil(m_engine, userName, hash, run.nextUser.value(), run.mapping).sync();
        ++run.nextUser;
        return true;
    }
    // Goes through all accounts in a single step and only collects ids, so no account is changed
    // during the walk. Accounts without the directory flag are left alone.
    case Run::FindingAbsent:
        for (const User& user : users->allUsers()) {
            if (user.properties().isUserFromDirectoryServer() && !run.attributesByUserName.contains(user.userName())) {
                run.absentUserIds.append(user.userId());
            }
        }
        run.phase = Run::Suspending;
        return true;
    case Run::Suspending: {
        if (run.nextAbsent == run.absentUserIds.size()) {
            return false;
        }
        const User user = users->userByUserId(run.absentUserIds.at(run.nextAbsent++));
        const UserProperties p = user.properties();
        // Looked at again: the account may have changed since the run began.
        if (user.isNull() || !p.isUserFromDirectoryServer() || run.attributesByUserName.contains(user.userName())) {
            return true;
        }
        qInfo().noquote() << "Suspending User due to not being in Directory Server, userName:" << user.userName();
        // The last false clears the directory flag, so later runs no longer consider this account
        // absent, and one that is made active again by hand is not suspended by them.
        const UserProperties unmarked(p.title(), p.firstName(), p.middleName(), p.lastName(), p.nickname(),
            p.dateOfBirth(), p.jobTitle(), p.jobDepartment(), p.jobDescription(), p.phoneNumbers(), p.emailAddresses(),
            p.socialProfileUrls(), p.postalAddresses(), p.personalGlobalPermissions(),
            p.isUserForcedToChangeItsPassword(), false);
        users->updateUser(User(user.userId(), user.userName(), user.passwordHash(), UserStatus::Suspended,
            user.isAdmin(), unmarked, user.createdUtcMillis(), QDateTime::currentMSecsSinceEpoch()));
        return true;
    }
    }
    return false;
}

void DirectoryServerSynchronizer::onEngineEvent(const EngineEvent& event)
{
    // The type is checked before the cast below, which is valid for this kind of event alone.
    if (event.type().value() != EngineEventType::ServerPropertyChanged) {
        return;
    }
    const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(event);
    if (changed.serverProperty().type().value() == ServerPropertyType::DirectoryServerOptions) {
        synchronize();
    }
}
