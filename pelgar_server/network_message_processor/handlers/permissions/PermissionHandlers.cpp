// Permissions at their three levels (the server's basic ones, a room's own, a user's personal
// ones) read and stored, and the two credentials an account can be given anew: a temporary
// password and a web API access token.
#include "BasicGlobalPermissionsRequest.h"
#include "BasicGlobalPermissionsResponse.h"
#include "BasicPrivateRoomPermissionsRequest.h"
#include "BasicPrivateRoomPermissionsResponse.h"
#include "BasicPublicRoomPermissionsRequest.h"
#include "BasicPublicRoomPermissionsResponse.h"
#include "ByteArrayUtil.h"
#include "DirectoryServerOptions.h"
#include "EngineErrors.h"
#include "ForceUserToChangeItsPasswordRequest.h"
#include "ForceUserToChangeItsPasswordResponse.h"
#include "LogRateLimiter.h"
#include "RenewWebApiAccessTokenRequest.h"
#include "RenewWebApiAccessTokenResponse.h"
#include "Room.h"
#include "RoomEngine.h"
#include "SetBasicGlobalPermissionsRequest.h"
#include "SetBasicGlobalPermissionsResponse.h"
#include "SetBasicPrivateRoomPermissionsRequest.h"
#include "SetBasicPrivateRoomPermissionsResponse.h"
#include "SetBasicPublicRoomPermissionsRequest.h"
#include "SetBasicPublicRoomPermissionsResponse.h"
#include "SetPersonalGlobalPermissionsRequest.h"
#include "SetPersonalRoomPermissionsRequest.h"
#include "SetSpecificRoomPermissionsRequest.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "WebApiAccessTokens.h"
#include "handlers/settings/ServerPropertyHandlers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>

namespace network_message_processor_impl {

using namespace client_server_protocol;

using BasicGlobalPermissionsRequestHandler = ServerPropertyGetterHandler<BasicGlobalPermissionsRequest,
    BasicGlobalPermissionsResponse, &ServerPropertyEngine::basicGlobalPermissions>;
// The alias supplies the handler under the request's name plus Handler, the pattern every
// registration in this namespace follows. The template has no body here: its third argument names
// the engine method whose value becomes the answer.
PELGAR_REGISTER_REQUEST_HANDLER(BasicGlobalPermissionsRequest)

using SetBasicGlobalPermissionsRequestHandler
    = ServerPropertySetterHandler<SetBasicGlobalPermissionsRequest, SetBasicGlobalPermissionsResponse,
        &SetBasicGlobalPermissionsRequest::basicGlobalPermissions, &ServerPropertyEngine::setBasicGlobalPermissions>;
// Two member pointers define the setter: the first reads the new value from the request, the
// second stores it in the engine. They must name the same property, and the same one as the getter
// above, or a client would read back something other than what it set.
PELGAR_REGISTER_REQUEST_HANDLER(SetBasicGlobalPermissionsRequest)

using BasicPublicRoomPermissionsRequestHandler = ServerPropertyGetterHandler<BasicPublicRoomPermissionsRequest,
    BasicPublicRoomPermissionsResponse, &ServerPropertyEngine::basicPublicRoomPermissions>;
PELGAR_REGISTER_REQUEST_HANDLER(BasicPublicRoomPermissionsRequest)

using SetBasicPublicRoomPermissionsRequestHandler = ServerPropertySetterHandler<SetBasicPublicRoomPermissionsRequest,
    SetBasicPublicRoomPermissionsResponse, &SetBasicPublicRoomPermissionsRequest::basicPublicRoomPermissions,
    &ServerPropertyEngine::setBasicPublicRoomPermissions>;
// Public and private rooms keep separate basic permissions, so this setter and its getter leave
// the private pair below untouched.
PELGAR_REGISTER_REQUEST_HANDLER(SetBasicPublicRoomPermissionsRequest)

using BasicPrivateRoomPermissionsRequestHandler = ServerPropertyGetterHandler<BasicPrivateRoomPermissionsRequest,
    BasicPrivateRoomPermissionsResponse, &ServerPropertyEngine::basicPrivateRoomPermissions>;
PELGAR_REGISTER_REQUEST_HANDLER(BasicPrivateRoomPermissionsRequest)

using SetBasicPrivateRoomPermissionsRequestHandler = ServerPropertySetterHandler<SetBasicPrivateRoomPermissionsRequest,
    SetBasicPrivateRoomPermissionsResponse, &SetBasicPrivateRoomPermissionsRequest::basicPrivateRoomPermissions,
    &ServerPropertyEngine::setBasicPrivateRoomPermissions>;
PELGAR_REGISTER_REQUEST_HANDLER(SetBasicPrivateRoomPermissionsRequest)

namespace {

// Wall-clock time in UTC milliseconds, the unit the withLastModifiedUtcMillis calls below expect;
// one second after the epoch is 1000, not 1.
qint64 permissionHandlersNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The user's properties with the personal global permissions and the forced-change flag given.
UserProperties userPropertiesWith(
    const UserProperties& p, const GlobalPermissions& personalGlobalPermissions, bool isUserForcedToChangeItsPassword)
{
    // The arguments go by position, so their order must follow the constructor. Whatever is not
    // copied from p here is lost when either caller saves the user, which is why a new user
    // property has to be carried through this call as well.
    return UserProperties(p.title(), p.firstName(), p.middleName(), p.lastName(), p.nickname(), p.dateOfBirth(),
        p.jobTitle(), p.jobDepartment(), p.jobDescription(), p.phoneNumbers(), p.emailAddresses(),
        p.socialProfileUrls(), p.postalAddresses(), personalGlobalPermissions, isUserForcedToChangeItsPassword,
        p.isUserFromDirectoryServer());
}

} // namespace

// The room flags stay as they are; only the room's own permissions change.
class SetSpecificRoomPermissionsRequestHandler
    : public RequestHandlerOf<SetSpecificRoomPermissionsRequest, SetSpecificRoomPermissionsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    // Read, change, write back: the stored room is fetched, a changed copy is built from it and
    // the whole copy is handed to the engine. The null check has to come before that, as there
    // would be no properties to build on.
    Response* handle() override
    {
        const Room room = engine()->roomEngine()->roomByRoomId(request().roomId());
        if (room.isNull()) {
            return refuse(EngineErrors::roomNotFound(request().roomId()));
        }
        // The inner call swaps one field in the room's properties, the outer one puts those
        // properties into a copy of the room, and the new modification time is set last. The local
        // room is const, so nothing changes until updateRoom receives the result.
        engine()->roomEngine()->updateRoom(
            room.withProperties(room.properties().withSpecificRoomPermissions(request().specificRoomPermissions()))
                .withLastModifiedUtcMillis(permissionHandlersNow()));
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetSpecificRoomPermissionsRequest)

class SetPersonalGlobalPermissionsRequestHandler
    : public RequestHandlerOf<SetPersonalGlobalPermissionsRequest, SetPersonalGlobalPermissionsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const User user = engine()->userEngine()->userByUserId(request().userId());
        if (user.isNull()) {
            return refuse(EngineErrors::userNotFound(request().userId()));
        }
        // The reference stays valid for the rest of the handler, because the user it was taken
        // from is a local that outlives it.
        const UserProperties& properties = user.properties();
        // The forced-change flag is passed on with its present value, so that new permissions do
        // not release a user who still has to choose a new password.
        engine()->userEngine()->updateUser(
            user.withProperties(userPropertiesWith(properties, request().personalGlobalPermissions(),
                                    properties.isUserForcedToChangeItsPassword()))
                .withLastModifiedUtcMillis(permissionHandlersNow()));
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetPersonalGlobalPermissionsRequest)

// The moderator, archived, pinned and muted flags of the membership stay as they are.
class SetPersonalRoomPermissionsRequestHandler
    : public RequestHandlerOf<SetPersonalRoomPermissionsRequest, SetPersonalRoomPermissionsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        UserToRoomRelationEngine* relations = engine()->userToRoomRelationEngine();
        // The pair of user and room identifies the membership, user id first, here and in the
        // refusal. Personal room permissions are stored on that membership, so a user who is not
        // in the room has nowhere to keep them and the request is refused.
        const UserToRoomRelation relation = relations->userToRoomRelation(request().userId(), request().roomId());
        if (relation.isNull()) {
            return refuse(EngineErrors::userToRoomRelationNotFound(request().userId(), request().roomId()));
        }
        // Unlike the room and user updates above, this one sets no modification time.
        relations->updateUserToRoomRelation(relation.withProperties(
            relation.properties().withPersonalRoomPermissions(request().personalRoomPermissions())));
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetPersonalRoomPermissionsRequest)

// A fresh temporary password, answered once in clear; the new hash makes the fan-out end the
// user's sessions. With a directory server the directory owns the passwords.
class ForceUserToChangeItsPasswordRequestHandler
    : public RequestHandlerOf<ForceUserToChangeItsPasswordRequest, ForceUserToChangeItsPasswordResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const qint64 userId = request().userId();
        // Tested before the user is looked up, so with a directory server enabled an unknown id
        // also gets this text rather than the not-found one.
        if (engine()->serverPropertyEngine()->directoryServerOptions().isDirectoryServerEnabled()) {
            return refusal(QStringLiteral("User password reset is not available when using Directory Server"));
        }
        const User user = engine()->userEngine()->userByUserId(userId);
        if (user.isNull()) {
            return refusal(EngineErrors::userNotFound(userId));
        }
        // Hex turns 16 random bytes into 32 characters from 0-9 and a-f: the bytes 0x0f 0xa0
        // become "0fa0". The result is plain ASCII, so fromLatin1 converts it without loss and a
        // person can type it.
        const QString temporaryPassword = QString::fromLatin1(ByteArrayUtil::randomBytes(16).toHex());
        const UserProperties& properties = user.properties();
        // Hash, forced-change flag and time go into a single update, so the temporary password is
        // not stored without the flag that demands its replacement. The personal permissions are
        // handed over unchanged.
        engine()->userEngine()->updateUser(
            user.withPasswordHash(User::passwordHashFromPassword(temporaryPassword))
                .withProperties(userPropertiesWith(properties, properties.personalGlobalPermissions(), true))
                .withLastModifiedUtcMillis(permissionHandlersNow()));
        // A default ResponseError marks success here, while the refusals build theirs from a text.
        // The clear password has to be sent now, since the user record received its hash only.
        return reply(ResponseError(), userId, temporaryPassword);
    }

private:
    // Refusals use the response's own three fields instead of refuse(): the error text, the id
    // asked about and an empty password.
    Response* refusal(const QString& text) const { return reply(ResponseError(text), request().userId(), QString()); }
};
PELGAR_REGISTER_REQUEST_HANDLER(ForceUserToChangeItsPasswordRequest)

// The token goes to the client once; the server keeps its SHA-1 digest only, in place of the
// user's previous one.
class RenewWebApiAccessTokenRequestHandler
    : public RequestHandlerOf<RenewWebApiAccessTokenRequest, RenewWebApiAccessTokenResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    // Counted in raw bytes: the client receives 16 bytes, not the hex text used for temporary
    // passwords.
    static constexpr qint64 kTokenSize = 16;

    Response* handle() override
    {
        const User user = engine()->userEngine()->userByUserId(request().targetUserId());
        // The response has room for a token only, so an unknown user is answered with an empty one
        // and the reason goes to the server's log.
        if (user.isNull()) {
            REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userNotFound(request().targetUserId());
            return reply(QByteArray());
        }
        ServerPropertyEngine* properties = engine()->serverPropertyEngine();
        // A local set is read, changed and written back whole. Without the setWebApiAccessTokens
        // call the insert would stay in this local, and the other users' tokens are kept because
        // they were read along with it.
        WebApiAccessTokens tokens = properties->webApiAccessTokens();
        const QByteArray token = ByteArrayUtil::randomBytes(kTokenSize);
        // The digest is taken over the raw token bytes and is 20 bytes long, so a check of a
        // presented token must hash those same bytes, not a hex or Base64 form of them.
        tokens.insert(WebApiAccessToken(user.userId(), -1, QCryptographicHash::hash(token, QCryptographicHash::Sha1)));
        // Stored before the reply is built, so the client is not handed a token whose digest has
        // yet to be saved.
        properties->setWebApiAccessTokens(tokens);
        return reply(token);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(RenewWebApiAccessTokenRequest)

} // namespace network_message_processor_impl
