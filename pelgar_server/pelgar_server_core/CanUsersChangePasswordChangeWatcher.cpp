/*
 * Listens to the engine's events and acts on the moment the basic permission to change passwords
 * turns to Denied. It then walks through the users and rewrites the ones still marked for a forced
 * change through the user engine, as ordinary updates.
 */
#include "CanUsersChangePasswordChangeWatcher.h"

#include "Engine.h"
#include "GlobalPermissions.h"
#include "PelgarServer.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSet.h"

#include <QDateTime>

namespace {

User withoutForcedPasswordChange(const User& user)
{
    const UserProperties& p = user.properties();
    // The constructor takes its values by position: the false is the forced-change mark, and the
    // directory flag after it is carried over.
    const UserProperties properties(p.title(), p.firstName(), p.middleName(), p.lastName(), p.nickname(),
        p.dateOfBirth(), p.jobTitle(), p.jobDepartment(), p.jobDescription(), p.phoneNumbers(), p.emailAddresses(),
        p.socialProfileUrls(), p.postalAddresses(), p.personalGlobalPermissions(), false,
        p.isUserFromDirectoryServer());
    return User(user.userId(), user.userName(), user.passwordHash(), user.status(), user.isAdmin(), properties,
        user.createdUtcMillis(), QDateTime::currentMSecsSinceEpoch());
}

} // namespace

CanUsersChangePasswordChangeWatcher::CanUsersChangePasswordChangeWatcher(PelgarServer* server)
    : QObject(server)
    , m_server(server)
{
    connect(server->engine(), &Engine::engineEvent, this, &CanUsersChangePasswordChangeWatcher::onEngineEvent);
}

void CanUsersChangePasswordChangeWatcher::onEngineEvent(const EngineEvent& event)
{
    if (event.type().value() != EngineEventType::ServerPropertyChanged) {
        return;
    }
    const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(event);
    const PermissionState now = changed.serverProperty().toBasicGlobalPermissions().canChangePassword();
    const PermissionState before = changed.oldServerProperty().toBasicGlobalPermissions().canChangePassword();
    // Only the step into Denied counts. A property change that leaves the permission at Denied
    // ends here, so the users are not walked through again.
    if (now == before || now.value() != PermissionState::Denied) {
        return;
    }
    UserEngine* userEngine = m_server->engine()->userEngine();
    for (const User& user : userEngine->allUsers()) {
        if (user.properties().isUserForcedToChangeItsPassword()) {
            userEngine->updateUser(withoutForcedPasswordChange(user));
        }
    }
}
