#include "DirectoryServerSynchronizer.h"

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
#include <QMap>
#include <QRandomGenerator>

namespace directory_sync_impl {

// A password nobody knows: 16 random bytes in upper-case hexadecimal.
QString unknownPasswordHash()
{
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return User::passwordHashFromPassword(QString::fromLatin1(bytes.toHex().toUpper()));
}

} // namespace directory_sync_impl

DirectoryServerSynchronizer::DirectoryServerSynchronizer(Engine* engine, PelgarServer* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_intervalTimer(new GreenTimer(this))
{
    connect(engine, &Engine::engineEvent, this, &DirectoryServerSynchronizer::onEngineEvent);
    m_intervalTimer->setSingleShot(true);
    connect(m_intervalTimer, &GreenTimer::timeout, this, &DirectoryServerSynchronizer::synchronize);
    auto* firstRun = new GreenTimer(this);
    firstRun->setInterval(0);
    firstRun->setSingleShot(true);
    connect(firstRun, &GreenTimer::timeout, this, &DirectoryServerSynchronizer::synchronize);
    connect(firstRun, &GreenTimer::timeout, firstRun, &QObject::deleteLater);
    firstRun->start();
}

void DirectoryServerSynchronizer::synchronize()
{
    m_intervalTimer->stop();
    abortDirectoryServerSession();
    const DirectoryServerOptions options = m_engine->serverPropertyEngine()->directoryServerOptions();
    if (!options.isDirectoryServerEnabled() || !options.isUserSyncEnabled()) {
        return;
    }
    m_session = new DirectoryServerSession(m_engine, options.adminDn(), options.adminPassword(), this);
    connect(m_session->ldapClient(), &LdapClient::stateChanged, this,
        &DirectoryServerSynchronizer::onDirectoryServerSessionStateChanged);
    m_intervalTimer->start(std::max(options.userSyncIntervalInMillis(), kMinimumIntervalMs));
}

void DirectoryServerSynchronizer::abortDirectoryServerSession()
{
    if (m_session.isNull()) {
        return;
    }
    // Nothing the dying session still receives may reach a handler.
    m_session->ldapClient()->disconnect();
    m_session->deleteLater();
    m_session = nullptr;
}

void DirectoryServerSynchronizer::onDirectoryServerSessionStateChanged()
{
    if (m_session.isNull()) {
        return;
    }
    switch (m_session->ldapClient()->state()) {
    case LdapClient::Connected:
        return;
    case LdapClient::Bound: {
        const DirectoryServerOptions options = m_engine->serverPropertyEngine()->directoryServerOptions();
        const LdapSearchParameters parameters(options.baseDnForUserAuth(), LdapSearchParameters::WholeSubtree,
            LdapSearchParameters::DerefAlways, 0, kSearchTimeLimitSeconds, false,
            QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter(options.attrNameForUserAuth())),
            DirectoryServerUserSynchronizerUtil::requestedAttributeNames(m_engine));
        if (LdapSearchResults* results = m_session->ldapClient()->search(parameters)) {
            connect(results, &LdapSearchResults::stateChanged, this,
                [this, results] { onDirectoryServerUsersSearchResultsStateChanged(results); });
        }
        return;
    }
    default:
        abortDirectoryServerSession();
        return;
    }
}

void DirectoryServerSynchronizer::onDirectoryServerUsersSearchResultsStateChanged(LdapSearchResults* results)
{
    if (!m_session.isNull()) {
        m_session->deleteLater();
    }
    // Only a complete answer may suspend anybody: a search cut short by a size or time limit,
    // a wrong base or missing rights lists only some of the users, or none.
    if (results->state() != LdapSearchResults::Done || results->result().code() != LdapResultCode::Success) {
        qDebug().noquote() << "Directory Server search failure" << results->result().toString();
        return;
    }
    const DirectoryServerOptions options = m_engine->serverPropertyEngine()->directoryServerOptions();
    const QString nameAttribute = options.attrNameForUserAuth();
    const DirectoryFieldMapping mapping = options.fieldMapping();
    QMap<QString, QList<LdapAttribute>> attributesByUserName;
    for (const LdapSearchResultEntry& entry : results->entries()) {
        const DirectoryServerUserSynchronizerUtil reader(m_engine, QString(), QString(), entry.attributes(), mapping);
        const QStringList names = reader.attribute(nameAttribute).stringValues();
        if (names.isEmpty()) {
            continue;
        }
        const QString userName = names.first().toLower();
        if (attributesByUserName.contains(userName)) {
            qWarning().noquote() << QStringLiteral(
                                        "Found duplicate userName records when synchronizing Directory Users, "
                                        " probably you have two or more Directory Users with different letters case, "
                                        " Pelgar lower-cases all User names, duplicate userName : ")
                    + userName;
            continue;
        }
        attributesByUserName.insert(userName, entry.attributes());
    }
    UserEngine* users = m_engine->userEngine();
    for (auto it = attributesByUserName.cbegin(); it != attributesByUserName.cend(); ++it) {
        const User existing = users->userByUserName(it.key());
        const QString hash = existing.isNull() ? directory_sync_impl::unknownPasswordHash() : existing.passwordHash();
        DirectoryServerUserSynchronizerUtil(m_engine, it.key(), hash, it.value(), mapping).sync();
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const User& user : users->allUsers()) {
        const UserProperties p = user.properties();
        if (!p.isUserFromDirectoryServer() || attributesByUserName.contains(user.userName())) {
            continue;
        }
        qInfo().noquote() << "Suspending User due to not being in Directory Server, userName:" << user.userName();
        const UserProperties unmarked(p.title(), p.firstName(), p.middleName(), p.lastName(), p.nickname(),
            p.dateOfBirth(), p.jobTitle(), p.jobDepartment(), p.jobDescription(), p.phoneNumbers(), p.emailAddresses(),
            p.socialProfileUrls(), p.postalAddresses(), p.personalGlobalPermissions(),
            p.isUserForcedToChangeItsPassword(), false);
        users->updateUser(User(user.userId(), user.userName(), user.passwordHash(), UserStatus::Suspended,
            user.isAdmin(), unmarked, user.createdUtcMillis(), now));
    }
}

void DirectoryServerSynchronizer::onEngineEvent(const EngineEvent& event)
{
    if (event.type().value() != EngineEventType::ServerPropertyChanged) {
        return;
    }
    const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(event);
    if (changed.serverProperty().type().value() == ServerPropertyType::DirectoryServerOptions) {
        synchronize();
    }
}
