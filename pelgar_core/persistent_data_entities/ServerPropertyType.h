/*
 * Defines the type tag that ServerProperty carries and that selects its record class.
 */
#pragma once

#include "Enumeration.h"

// The administrator setting a server property holds; the number keys its stored row.
class ServerPropertyType : public Enumeration<ServerPropertyType> {
public:
    enum Value : quint8 {
        Undefined = 0,
        BasicGlobalPermissions = 1,
        WebApiAccessTokens = 2,
        BasicPublicRoomPermissions = 3,
        BasicPrivateRoomPermissions = 4,
        // The value 5 is not assigned. Numbers are written out because stored rows depend on them,
        // so existing ones must not change.
        ServerSslOptions = 6,
        PushNotificationOptions = 7,
        DirectoryServerOptions = 8,
        SmtpServerOptions = 9,
        UserSelfRegistrationOptions = 10,
        PelgarServerId = 11,
        SelfSignedSslCertificateOptions = 12,
    };

    // Not explicit, so a bare Value can be passed where a ServerPropertyType is expected.
    ServerPropertyType(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<ServerPropertyType>;
    static const EnumerationTable& table();
};
