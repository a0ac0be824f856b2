// Accounts: creation, the changes of one account's fields, and the look-ups of users.
#include "CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher.h"
#include "CreateUserRequest.h"
#include "CreateUserResponse.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "InputValidationResult.h"
#include "LeftOutRecords.h"
#include "LogRateLimiter.h"
#include "NetworkMessage.h"
#include "PasswordInputValidator.h"
#include "PelgarUserNameInputValidator.h"
#include "RequestHandlerOf.h"
#include "SearchUserRequest.h"
#include "SearchUserResponse.h"
#include "SetUserAdminRoleRequest.h"
#include "SetUserAdminRoleResponse.h"
#include "SetUserNameRequest.h"
#include "SetUserNameResponse.h"
#include "SetUserPasswordRequest.h"
#include "SetUserPasswordResponse.h"
#include "SetUserProfileFieldsRequest.h"
#include "SetUserProfileFieldsResponse.h"
#include "SetUserStatusRequest.h"
#include "SetUserStatusResponse.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSerializer.h"
#include "UserSet.h"
#include "UserValueBounds.h"
#include "UsersByUserIdsRequest.h"
#include "UsersByUserIdsResponse.h"

#include <QDateTime>
#include <QDebug>

namespace network_message_processor_impl {

namespace user_account_handlers {

// Passwords that accounts are given must be printable ASCII without spaces.
constexpr qint32 kPasswordValidationMode = 1;

// The stored user with one change applied and stamped now; the created time stays.
template <typename Change> User changedUser(const User& stored, const Change& change)
{
    return change(stored).withLastModifiedUtcMillis(QDateTime::currentMSecsSinceEpoch());
}

// What the requester may see of the users found: never a password hash, and the personal
// details of others only with the right to see them.
UserSet visibleUsers(UserSet users, qint64 requesterUserId, Engine* engine)
{
    users.clearPasswordHashes();
    return usersWithPersonalDetailsVisibleTo(users, requesterUserId, engine);
}

// The users as many as one answer carries; see recordsWithinAnswer.
QList<User> usersWithinAnswer(const UserSet& users, const QString& answerName)
{
    LeftOutRecords leftOut(answerName, QStringLiteral("user"));
    return recordsWithinAnswer(
        users.list(),
        [](const User& user) { return client_server_protocol_impl::UserSerializer::toByteArray(user).size(); },
        [](const User& user) { return user.userId(); }, &leftOut);
}

} // namespace user_account_handlers

using namespace user_account_handlers;

class CreateUserRequestHandler
    : public RequestHandlerOf<client_server_protocol::CreateUserRequest, client_server_protocol::CreateUserResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        // The name first: a request with both wrong hears of the name only.
        const InputValidationResult name = PelgarUserNameInputValidator(engine()).validate(request().userName());
        if (!name.isValid()) {
            return reply(client_server_protocol::ResponseError(name.message()), User());
        }
        const InputValidationResult password
            = PasswordInputValidator(kPasswordValidationMode).validate(request().password());
        if (!password.isValid()) {
            return reply(client_server_protocol::ResponseError(password.message()), User());
        }
        const QString pastBound = user_value_bounds::profileRefusal(request().userProperties());
        if (!pastBound.isEmpty()) {
            return reply(client_server_protocol::ResponseError(pastBound), User());
        }
        UserEngine* users = engine()->userEngine();
        const qint64 userId = users->nextUserId();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A new account is an active ordinary one, whatever its properties claim.
        users->createUser(User(userId, request().userName(), User::passwordHashFromPassword(request().password()),
            UserStatus::Active, false, request().userProperties(), now, now));
        // The engine refuses an id or a name that is taken; what the id names then is not ours.
        const User created = users->userByUserId(userId);
        if (created.isNull() || created.userName() != request().userName()) {
            return reply(client_server_protocol::ResponseError(QStringLiteral("Cannot create user")), User());
        }
        return reply(client_server_protocol::ResponseError(), created);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(CreateUserRequest)

// A handler whose every answer, refusals too, names the account of the request.
template <typename RequestType, typename ResponseType>
class UserIdAnsweringHandler : public RequestHandlerOf<RequestType, ResponseType> {
    using Base = RequestHandlerOf<RequestType, ResponseType>;

public:
    using Base::Base;

protected:
    // NoError for an empty text.
    ResponseType* answer(const QString& errorText) const
    {
        return this->reply(errorText.isEmpty() ? client_server_protocol::ResponseError()
                                               : client_server_protocol::ResponseError(errorText),
            this->request().userId());
    }
};

class SetUserNameRequestHandler : public UserIdAnsweringHandler<client_server_protocol::SetUserNameRequest,
                                      client_server_protocol::SetUserNameResponse> {
public:
    using UserIdAnsweringHandler::UserIdAnsweringHandler;

    Response* handle() override
    {
        const qint64 targetUserId = request().userId();
        const User stored = engine()->userEngine()->userByUserId(targetUserId);
        if (stored.isNull()) {
            return answer(EngineErrors::userNotFound(targetUserId));
        }
        // The user's own current name counts as taken like any other.
        const InputValidationResult name = PelgarUserNameInputValidator(engine()).validate(request().userName());
        if (!name.isValid()) {
            return answer(name.message());
        }
        engine()->userEngine()->updateUser(
            changedUser(stored, [this](const User& user) { return user.withUserName(request().userName()); }));
        return answer(QString());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetUserNameRequest)

class SetUserPasswordRequestHandler : public UserIdAnsweringHandler<client_server_protocol::SetUserPasswordRequest,
                                          client_server_protocol::SetUserPasswordResponse> {
public:
    using UserIdAnsweringHandler::UserIdAnsweringHandler;

    Response* handle() override
    {
        UserEngine* users = engine()->userEngine();
        const User target = users->userByUserId(request().userId());
        if (target.isNull()) {
            return answer(EngineErrors::userNotFound(request().userId()));
        }
        const User requester = users->userByUserId(userId());
        if (requester.isNull()) {
            return answer(EngineErrors::userNotFound(userId()));
        }
        // An administrator sets anybody's password, its own too, without knowing the old one.
        if (!requester.isAdmin()
            && User::passwordHashFromPassword(request().currentPassword()) != target.passwordHash()) {
            return answer(QStringLiteral("Provided current password and real current password do not match."));
        }
        const InputValidationResult password
            = PasswordInputValidator(kPasswordValidationMode).validate(request().newPassword());
        if (!password.isValid()) {
            return answer(password.message());
        }
        users->updateUser(changedUser(target, [this](const User& user) {
            const UserProperties p = user.properties();
            return user.withPasswordHash(User::passwordHashFromPassword(request().newPassword()))
                .withProperties(UserProperties(p.title(), p.firstName(), p.middleName(), p.lastName(), p.nickname(),
                    p.dateOfBirth(), p.jobTitle(), p.jobDepartment(), p.jobDescription(), p.phoneNumbers(),
                    p.emailAddresses(), p.socialProfileUrls(), p.postalAddresses(), p.personalGlobalPermissions(),
                    false, p.isUserFromDirectoryServer()));
        }));
        return answer(QString());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetUserPasswordRequest)

class SetUserProfileFieldsRequestHandler : public RequestHandlerOf<client_server_protocol::SetUserProfileFieldsRequest,
                                               client_server_protocol::SetUserProfileFieldsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const User stored = engine()->userEngine()->userByUserId(request().userId());
        if (stored.isNull()) {
            // Clients know this request as one that does not fail: the log hears of it.
            REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userNotFound(request().userId());
            return reply();
        }
        // The profile fields come from the request, one e-mail address at most; permissions
        // and account flags stay as stored.
        const UserProperties& f = request().userProfileFields();
        const UserProperties s = stored.properties();
        UserProperties properties(f.title(), f.firstName(), f.middleName(), f.lastName(), f.nickname(), f.dateOfBirth(),
            f.jobTitle(), f.jobDepartment(), f.jobDescription(), f.phoneNumbers(), {}, f.socialProfileUrls(),
            f.postalAddresses(), s.personalGlobalPermissions(), s.isUserForcedToChangeItsPassword(),
            s.isUserFromDirectoryServer());
        properties.setEmailAddress(f.firstEmailAddress());
        // Only what would be stored is judged: the addresses after the first are dropped anyway.
        const QString pastBound = user_value_bounds::profileRefusal(properties);
        if (!pastBound.isEmpty()) {
            return refuse(pastBound);
        }
        engine()->userEngine()->updateUser(
            changedUser(stored, [&properties](const User& user) { return user.withProperties(properties); }));
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetUserProfileFieldsRequest)

// A change of one account field that the permission check has judged; the account is
// rewritten even when the value stays, so that clients hear of it again.
template <typename RequestType, typename ResponseType>
class UserFieldChangeHandler : public RequestHandlerOf<RequestType, ResponseType> {
    using Base = RequestHandlerOf<RequestType, ResponseType>;

public:
    using Base::Base;

    ResponseType* handle() override
    {
        const qint64 targetUserId = this->request().userId();
        const User stored = this->engine()->userEngine()->userByUserId(targetUserId);
        if (stored.isNull()) {
            return this->refuse(EngineErrors::userNotFound(targetUserId));
        }
        this->engine()->userEngine()->updateUser(
            changedUser(stored, [this](const User& user) { return change(user); }));
        return this->reply();
    }

protected:
    virtual User change(const User& user) const = 0;
};

class SetUserAdminRoleRequestHandler : public UserFieldChangeHandler<client_server_protocol::SetUserAdminRoleRequest,
                                           client_server_protocol::SetUserAdminRoleResponse> {
public:
    using UserFieldChangeHandler::UserFieldChangeHandler;

protected:
    User change(const User& user) const override { return user.withAdmin(request().isAdmin()); }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetUserAdminRoleRequest)

class SetUserStatusRequestHandler : public UserFieldChangeHandler<client_server_protocol::SetUserStatusRequest,
                                        client_server_protocol::SetUserStatusResponse> {
public:
    using UserFieldChangeHandler::UserFieldChangeHandler;

protected:
    User change(const User& user) const override { return user.withStatus(request().userStatus()); }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetUserStatusRequest)

class SearchUserRequestHandler
    : public RequestHandlerOf<client_server_protocol::SearchUserRequest, client_server_protocol::SearchUserResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    static constexpr int kMaxFoundUsers = 5;

    Response* handle() override
    {
        const UserSet found = engine()->userEngine()->searchUsers(request().searchPhrase(), kMaxFoundUsers);
        return reply(usersWithinAnswer(visibleUsers(found, userId(), engine()), QStringLiteral("SearchUserResponse")));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SearchUserRequest)

class UsersByUserIdsRequestHandler : public RequestHandlerOf<client_server_protocol::UsersByUserIdsRequest,
                                         client_server_protocol::UsersByUserIdsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const UserSet found = engine()->userEngine()->usersByUserIds(request().userIds().list());
        return reply(UserSet(
            usersWithinAnswer(visibleUsers(found, userId(), engine()), QStringLiteral("UsersByUserIdsResponse"))));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UsersByUserIdsRequest)

} // namespace network_message_processor_impl
