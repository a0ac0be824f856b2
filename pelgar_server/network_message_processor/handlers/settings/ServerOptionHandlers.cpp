// The administrators' five option groups: self-registration, SMTP, push notifications, the TLS
// certificate and the directory server, a getter and a setter each. The TLS key's pass phrase
// and the directory administrator's password never leave the server.
#include "DirectoryServerOptions.h"
#include "DirectoryServerOptionsRequest.h"
#include "DirectoryServerOptionsResponse.h"
#include "PelgarServer.h"
#include "PushNotificationOptions.h"
#include "PushNotificationOptionsRequest.h"
#include "PushNotificationOptionsResponse.h"
#include "ServerPropertyHandlers.h"
#include "ServerSslOptions.h"
#include "ServerSslOptionsRequest.h"
#include "ServerSslOptionsResponse.h"
#include "SetDirectoryServerOptionsRequest.h"
#include "SetDirectoryServerOptionsResponse.h"
#include "SetPushNotificationOptionsRequest.h"
#include "SetPushNotificationOptionsResponse.h"
#include "SetServerSslOptionsRequest.h"
#include "SetServerSslOptionsResponse.h"
#include "SetSmtpServerOptionsRequest.h"
#include "SetSmtpServerOptionsResponse.h"
#include "SetUserSelfRegistrationOptionsRequest.h"
#include "SetUserSelfRegistrationOptionsResponse.h"
#include "SmtpServerOptions.h"
#include "SmtpServerOptionsRequest.h"
#include "SmtpServerOptionsResponse.h"
#include "SslCertificateGenerator.h"
#include "UserSelfRegistrationOptions.h"
#include "UserSelfRegistrationOptionsRequest.h"
#include "UserSelfRegistrationOptionsResponse.h"

#include <QStringList>

namespace network_message_processor_impl {

using namespace client_server_protocol;

using UserSelfRegistrationOptionsRequestHandler = ServerPropertyGetterHandler<UserSelfRegistrationOptionsRequest,
    UserSelfRegistrationOptionsResponse, &ServerPropertyEngine::userSelfRegistrationOptions>;
// The alias only names the engine member to read; the template picks the form of the reply at
// compile time, with a ResponseError in front when the response can be constructed that way, else
// with the value alone.
PELGAR_REGISTER_REQUEST_HANDLER(UserSelfRegistrationOptionsRequest)

using SetUserSelfRegistrationOptionsRequestHandler = ServerPropertySetterHandler<SetUserSelfRegistrationOptionsRequest,
    SetUserSelfRegistrationOptionsResponse, &SetUserSelfRegistrationOptionsRequest::userSelfRegistrationOptions,
    &ServerPropertyEngine::setUserSelfRegistrationOptions>;
// Two member pointers make the setter: the first takes the record out of the request, the second
// hands it to the engine. The record passes between them unchanged.
PELGAR_REGISTER_REQUEST_HANDLER(SetUserSelfRegistrationOptionsRequest)

// The SMTP password goes back in full: the administrators' client edits the record as a whole.
using SmtpServerOptionsRequestHandler = ServerPropertyGetterHandler<SmtpServerOptionsRequest, SmtpServerOptionsResponse,
    &ServerPropertyEngine::smtpServerOptions>;
PELGAR_REGISTER_REQUEST_HANDLER(SmtpServerOptionsRequest)

using SetSmtpServerOptionsRequestHandler
    = ServerPropertySetterHandler<SetSmtpServerOptionsRequest, SetSmtpServerOptionsResponse,
        &SetSmtpServerOptionsRequest::smtpServerOptions, &ServerPropertyEngine::setSmtpServerOptions>;
// The password is stored as part of the record, with no flag to keep the old one as the TLS and
// directory setters have; a client that changes one field has to send back the password it was
// given.
PELGAR_REGISTER_REQUEST_HANDLER(SetSmtpServerOptionsRequest)

using PushNotificationOptionsRequestHandler = ServerPropertyGetterHandler<PushNotificationOptionsRequest,
    PushNotificationOptionsResponse, &ServerPropertyEngine::pushNotificationOptions>;
PELGAR_REGISTER_REQUEST_HANDLER(PushNotificationOptionsRequest)

using SetPushNotificationOptionsRequestHandler
    = ServerPropertySetterHandler<SetPushNotificationOptionsRequest, SetPushNotificationOptionsResponse,
        &SetPushNotificationOptionsRequest::pushNotificationOptions, &ServerPropertyEngine::setPushNotificationOptions>;
PELGAR_REGISTER_REQUEST_HANDLER(SetPushNotificationOptionsRequest)

class ServerSslOptionsRequestHandler : public RequestHandlerOf<ServerSslOptionsRequest, ServerSslOptionsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    // Rebuilds the stored options with an empty pass phrase in the last place and the other three
    // fields as they are. A client cannot tell from the empty phrase whether one is kept, so the
    // setter goes by changePrivateKeyPassword instead.
    Response* handle() override
    {
        const ServerSslOptions stored = engine()->serverPropertyEngine()->serverSslOptions();
        return reply(ResponseError(),
            ServerSslOptions(stored.isUseCaCertificateForSsl(), stored.caCertificateInPem(),
                stored.caCertificatePrivateKey(), QString()));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(ServerSslOptionsRequest)

// A certificate that is switched on must load with its key (and the pass phrase kept), so that
// the listener never falls back because of an administrator's typing error.
class SetServerSslOptionsRequestHandler
    : public RequestHandlerOf<SetServerSslOptionsRequest, SetServerSslOptionsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    // The checks all come before the single write at the end, so a refused request leaves the
    // stored options as they were.
    Response* handle() override
    {
        if (server()->isCloudModeEnabled()) {
            return refuse(QStringLiteral("Setting SSL options on a cloud server doesn't make sense"));
        }
        const ServerSslOptions& requested = request().serverSslOptions();
        // An empty phrase in the request could mean two things, since the getter blanks it: with
        // the flag unset the kept phrase stays, with the flag set the empty one replaces it.
        const QString passPhrase = request().changePrivateKeyPassword()
            ? requested.privateKeyPassword()
            : engine()->serverPropertyEngine()->serverSslOptions().privateKeyPassword();
        // With the switch off the pair is stored unchecked, so it can be saved while incomplete; a
        // request that switches it on has to pass these checks.
        if (requested.isUseCaCertificateForSsl()) {
            if (requested.caCertificateInPem().isEmpty()) {
                return refuse(QStringLiteral("SSL Certificate is empty"));
            }
            if (requested.caCertificatePrivateKey().isEmpty()) {
                return refuse(QStringLiteral("SSL Private Key is empty"));
            }
            QStringList errors;
            // The key is opened with the phrase settled above, not simply the one in the request,
            // so a new key sent with the flag unset is tried with the kept phrase. A null result
            // refuses the request, with the collected errors joined into one text.
            if (SslCertificateGenerator::createFromPem(requested.caCertificateInPem().toUtf8(),
                    requested.caCertificatePrivateKey().toUtf8(), passPhrase.toUtf8(), &errors)
                    .isNull()) {
                return refuse(errors.join(QStringLiteral("; ")));
            }
        }
        // The record is put together anew around passPhrase: storing the requested one as it came
        // would replace the kept phrase with the blank that the getter sent out.
        engine()->serverPropertyEngine()->setServerSslOptions(ServerSslOptions(requested.isUseCaCertificateForSsl(),
            requested.caCertificateInPem(), requested.caCertificatePrivateKey(), passPhrase));
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetServerSslOptionsRequest)

namespace {

// Copies the options with only the administrator's password replaced. The getter passes an empty
// one, the setter the one it settled on; a field added to the record has to be passed on here too,
// since both handlers go through this copy.
DirectoryServerOptions directoryOptionsWithAdminPassword(const DirectoryServerOptions& options, const QString& password)
{
    return DirectoryServerOptions(options.isDirectoryServerEnabled(), options.hostPort(), options.isSslEnabled(),
        options.adminDn(), password, options.baseDnForUserAuth(), options.attrNameForUserAuth(),
        options.isUserSyncEnabled(), options.userSyncIntervalInMillis(), options.fieldMapping());
}

} // namespace

class DirectoryServerOptionsRequestHandler
    : public RequestHandlerOf<DirectoryServerOptionsRequest, DirectoryServerOptionsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        return reply(ResponseError(),
            directoryOptionsWithAdminPassword(engine()->serverPropertyEngine()->directoryServerOptions(), QString()));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(DirectoryServerOptionsRequest)

class SetDirectoryServerOptionsRequestHandler
    : public RequestHandlerOf<SetDirectoryServerOptionsRequest, SetDirectoryServerOptionsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const DirectoryServerOptions& requested = request().directoryServerOptions();
        // With the flag unset, the password in the request is ignored and the stored one is read
        // again: a client that edits only the host and port can send back the blank it was given,
        // and the password stays.
        const QString password = request().changeAdminPassword()
            ? requested.adminPassword()
            : engine()->serverPropertyEngine()->directoryServerOptions().adminPassword();
        engine()->serverPropertyEngine()->setDirectoryServerOptions(
            directoryOptionsWithAdminPassword(requested, password));
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetDirectoryServerOptionsRequest)

} // namespace network_message_processor_impl
