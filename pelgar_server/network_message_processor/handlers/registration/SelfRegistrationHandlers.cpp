// Self-registration from a client's login screen: whether it is open, whether a name is free,
// whether a mailed code matches, and the new account itself. All answered before login.
#include "CheckEmailAddressVerificationCodeRequest.h"
#include "CheckEmailAddressVerificationCodeResponse.h"
#include "EmailAddressVerificationDataPool.h"
#include "Engine.h"
#include "InputValidationResult.h"
#include "IsUserNameAvailableRequest.h"
#include "IsUserNameAvailableResponse.h"
#include "PasswordInputValidator.h"
#include "PelgarServer.h"
#include "PelgarUserNameInputValidator.h"
#include "RequestHandlerOf.h"
#include "ServerPropertyEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserNameInputValidator.h"
#include "UserSelfRegistrationOptions.h"
#include "UserSelfRegistrationRequest.h"
#include "UserSelfRegistrationRequirementsRequest.h"
#include "UserSelfRegistrationRequirementsResponse.h"
#include "UserSelfRegistrationResponse.h"
#include "UserValueBounds.h"

#include <QDateTime>

namespace network_message_processor_impl {

namespace self_registration {

// Printable ASCII without spaces, whatever its strength.
constexpr qint32 kRegistrationPasswordMode = 1;

// The pending code of the name matches name, address and code exactly.
bool isVerified(PelgarServer* server, const QString& userName, const QString& emailAddress, const QString& code)
{
    // The pool is searched by user name, so a code belongs to the name it was requested for. Both
    // the code check and the registration itself come through here.
    const EmailAddressVerificationData entry = EmailAddressVerificationDataPool::instance(server)->find(userName);
    // The null test comes first, so the fields of a missing entry are never compared. QString
    // equality is case-sensitive: a code "aB3" does not match "ab3", and an address typed with
    // other capitals fails too.
    return !entry.m_isNull && entry.m_userName == userName && entry.m_emailAddress == emailAddress
        && entry.m_verificationCode == code;
}

} // namespace self_registration

// Tells the login screen what to ask for. The two flags are a snapshot: the registration handler
// reads the options again, so a change made in between takes effect there.
class UserSelfRegistrationRequirementsRequestHandler
    : public RequestHandlerOf<client_server_protocol::UserSelfRegistrationRequirementsRequest,
          client_server_protocol::UserSelfRegistrationRequirementsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const UserSelfRegistrationOptions options = engine()->serverPropertyEngine()->userSelfRegistrationOptions();
        return reply(options.isUserSelfRegistrationEnabled(), options.isEmailVerificationRequired());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UserSelfRegistrationRequirementsRequest)

class IsUserNameAvailableRequestHandler : public RequestHandlerOf<client_server_protocol::IsUserNameAvailableRequest,
                                              client_server_protocol::IsUserNameAvailableResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        // A malformed name is reported as unavailable without a lookup, so false means either
        // taken or not allowed.
        if (!UserNameInputValidator().validate(request().userName()).isValid()) {
            return reply(false);
        }
        // A null user means that nobody holds the name. Nothing is reserved by this answer, and
        // registration validates the name again.
        return reply(engine()->userEngine()->userByUserName(request().userName()).isNull());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(IsUserNameAvailableRequest)

class CheckEmailAddressVerificationCodeRequestHandler
    : public RequestHandlerOf<client_server_protocol::CheckEmailAddressVerificationCodeRequest,
          client_server_protocol::CheckEmailAddressVerificationCodeResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        // The answer is a bare yes or no, without telling which of the values differed.
        // Registration does not rely on it and repeats the comparison with its own request's
        // values.
        return reply(self_registration::isVerified(
            server(), request().userName(), request().emailAddress(), request().verificationCode()));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(CheckEmailAddressVerificationCodeRequest)

class UserSelfRegistrationRequestHandler : public RequestHandlerOf<client_server_protocol::UserSelfRegistrationRequest,
                                               client_server_protocol::UserSelfRegistrationResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    using Error = client_server_protocol::UserSelfRegistrationError;

    // The checks run in a fixed order and the first failure decides the answer: with both a bad
    // name and a bad password the client sees InvalidUserName. No user id is taken until all of
    // them have passed.
    Response* handle() override
    {
        const UserSelfRegistrationOptions options = engine()->serverPropertyEngine()->userSelfRegistrationOptions();
        if (!options.isUserSelfRegistrationEnabled()) {
            return reply(Error(Error::UserSelfRegistrationDisabled));
        }
        // This validator is given the engine, whereas the availability handler pairs one without
        // it with a lookup of its own.
        if (!PelgarUserNameInputValidator(engine()).validate(request().userName()).isValid()) {
            return reply(Error(Error::InvalidUserName));
        }
        if (!PasswordInputValidator(self_registration::kRegistrationPasswordMode)
                 .validate(request().password())
                 .isValid()) {
            return reply(Error(Error::InvalidPassword));
        }
        UserProperties properties;
        // Without required verification the address in the request is ignored and the account
        // starts with empty properties, so an unproven address is not stored.
        if (options.isEmailVerificationRequired()) {
            // The code request bounds the address; one past it never had a code.
            if (!user_value_bounds::fitsTextBound(UserPropertyKey::EmailAddresses, request().emailAddress())
                || !self_registration::isVerified(
                    server(), request().userName(), request().emailAddress(), request().verificationCode())) {
                return reply(Error(Error::EmailAddressVerificationFailed));
            }
            properties.setEmailAddress(request().emailAddress());
        }
        UserEngine* users = engine()->userEngine();
        // The id is needed before the user exists, because the User object carries it and the
        // check after creation looks for it.
        const qint64 userId = users->nextUserId();
        // Read once and passed twice, so both time arguments of the new user are equal.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        users->createUser(User(userId, request().userName(), User::passwordHashFromPassword(request().password()),
            UserStatus::Active, false, properties, now, now));
        // Success is judged by reading the new id back: if the user cannot be found after
        // createUser, the client gets an error instead of an account it could not log in to.
        if (users->userByUserId(userId).isNull()) {
            return reply(Error(Error::CannotCreateUserInDatabase));
        }
        return reply(Error(Error::NoError));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UserSelfRegistrationRequest)

} // namespace network_message_processor_impl
