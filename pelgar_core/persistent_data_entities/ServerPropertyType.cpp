/*
 * Supplies the name table that the Enumeration base works with for this type, built on the first
 * call and shared from then on.
 */
#include "ServerPropertyType.h"

// Every value of the enum has its row here. A value added to the enum needs one too, besides its
// row in the ServerPropertyKind table.
const EnumerationTable& ServerPropertyType::table()
{
    static const EnumerationTable table("ServerPropertyType",
        {
            { Undefined, "Undefined" },
            { BasicGlobalPermissions, "BasicGlobalPermissions" },
            { WebApiAccessTokens, "WebApiAccessTokens" },
            { BasicPublicRoomPermissions, "BasicPublicRoomPermissions" },
            { BasicPrivateRoomPermissions, "BasicPrivateRoomPermissions" },
            { ServerSslOptions, "ServerSslOptions" },
            { PushNotificationOptions, "PushNotificationOptions" },
            { DirectoryServerOptions, "DirectoryServerOptions" },
            { SmtpServerOptions, "SmtpServerOptions" },
            { UserSelfRegistrationOptions, "UserSelfRegistrationOptions" },
            { PelgarServerId, "PelgarServerId" },
            { SelfSignedSslCertificateOptions, "SelfSignedSslCertificateOptions" },
        },
        Undefined, EnumerationTable::kUnexpectedValue);
    return table;
}
