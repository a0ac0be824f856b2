/*
 * Checks that a server setting keeps its value as a type plus bytes and gives it back through the
 * accessor of that type. Properties are made by a factory from an options object, or by
 * fromTypeAndData from stored bytes, which logs what it cannot read and keeps replacement bytes
 * instead. Accessors are expected to be silent afterwards, and on a property of another type they
 * return a fallback. LogCapture is therefore created or cleared between making a property and
 * reading it wherever the two must be told apart.
 */
#include "ServerProperty.h"
#include "DirectoryServerOptions.h"
#include "GlobalPermissions.h"
#include "PushNotificationOptions.h"
#include "RoomPermissions.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerSslOptions.h"
#include "SmtpServerOptions.h"
#include "UserSelfRegistrationOptions.h"
#include "WebApiAccessTokens.h"

#include "ArgList.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Short names let the seven arguments of GlobalPermissions be read as one row of states.
constexpr PermissionState::Value D = PermissionState::Denied;
constexpr PermissionState::Value G = PermissionState::Granted;
constexpr PermissionState::Value I = PermissionState::Inherited;

// The quotation marks are part of the logged text, so they are needed for an exact match.
const QString kUnreadable = QStringLiteral("\"Cannot create ArgList from QByteArray\"");

// Joins every number and name into one string, so a type that is added, renamed or renumbered
// makes this test fail.
TEST(ServerPropertyTypeTest, NumbersAndNames)
{
    QStringList names;
    for (const ServerPropertyType& type : ServerPropertyType::values()) {
        names.append(QString::number(type.value()) + QLatin1Char('=') + type.name());
    }
    EXPECT_EQ(names.join(QLatin1Char(' ')),
        QStringLiteral("0=Undefined 1=BasicGlobalPermissions 2=WebApiAccessTokens 3=BasicPublicRoomPermissions "
                       "4=BasicPrivateRoomPermissions 6=ServerSslOptions 7=PushNotificationOptions "
                       "8=DirectoryServerOptions 9=SmtpServerOptions 10=UserSelfRegistrationOptions "
                       "11=PelgarServerId 12=SelfSignedSslCertificateOptions"));
    LogCapture log;
    // 13 lies past the last type, -1 before the first, and 5 is the gap between 4 and 6. Each
    // becomes Undefined and logs one line.
    for (const int number : { 13, -1, 5 }) {
        EXPECT_EQ(ServerPropertyType::fromInt(number), ServerPropertyType::Undefined);
    }
    EXPECT_EQ(log.texts(QtCriticalMsg),
        (QStringList { "Unexpected value: 13", "Unexpected value: -1", "Unexpected value: 5" }));
}

// One token, made of twenty h bytes and belonging to user 9, which the lookup by token below must
// find.
WebApiAccessTokens oneToken()
{
    WebApiAccessTokens tokens;
    tokens.insert(WebApiAccessToken(9, -1, QByteArray(20, 'h')));
    return tokens;
}

// Every factory's property survives the storage round trip unchanged and silently.
TEST(ServerPropertyTest, FactoriesRoundTripThroughStorage)
{
    // The checks after the loop pick entries by position: 1 is the tokens, 7 the null directory
    // options, 9 the self registration and 10 the server id. An entry put in before them shifts
    // these positions.
    const ServerProperty properties[] = {
        ServerProperty::fromBasicGlobalPermissions(GlobalPermissions(D, G, I, D, G, I, D)),
        ServerProperty::fromWebApiAccessTokens(oneToken()),
        ServerProperty::fromBasicPublicRoomPermissions(RoomPermissions::allDenied()),
        ServerProperty::fromBasicPrivateRoomPermissions(RoomPermissions()),
        ServerProperty::fromServerSslOptions(ServerSslOptions(true, "C", "K", "P")),
        ServerProperty::fromPushNotificationOptions(PushNotificationOptions::defaultOptions()),
        ServerProperty::fromDirectoryServerOptions(DirectoryServerOptions::defaultOptions()),
        ServerProperty::fromDirectoryServerOptions(DirectoryServerOptions()),
        ServerProperty::fromSmtpServerOptions(SmtpServerOptions()),
        ServerProperty::fromUserSelfRegistrationOptions(UserSelfRegistrationOptions(true, true)),
        ServerProperty::fromPelgarServerId(QByteArray::fromHex("00112233445566778899aabbccddeeff")),
        ServerProperty::fromPelgarServerId(QByteArray()),
        ServerProperty::fromSelfSignedSslCertificateOptions(SelfSignedSslCertificateOptions("CERT", "KEY")),
    };
    // Created after the array, so it records what reading back from storage logs and not what the
    // factories do.
    LogCapture log;
    for (const ServerProperty& property : properties) {
        SCOPED_TRACE(property.type().name().toStdString());
        // Holds also for entries made from null options or an empty id: having a type is enough
        // for a property not to be null.
        EXPECT_FALSE(property.isNull());
        // Equality means that reading valid bytes leaves them as they were, with nothing rewritten
        // into another form.
        EXPECT_EQ(ServerProperty::fromTypeAndData(property.type(), property.data()), property);
    }
    EXPECT_EQ(log.count(), 0);
    // Null directory options are stored as no bytes, and that still survives the round trip above.
    EXPECT_TRUE(properties[7].data().isEmpty());
    EXPECT_EQ(properties[10].toPelgarServerId(), QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(properties[1].toWebApiAccessTokens().userIdByToken(QByteArray(20, 'h')), 9);
    EXPECT_EQ(
        properties[9].toUserSelfRegistrationOptions().toString(), UserSelfRegistrationOptions(true, true).toString());
}

// Unreadable stored data is logged once and replaced by the canonical bytes of what the
// reader gave, which the accessor then reads silently.
TEST(ServerPropertyTest, UnreadableDataBecomesCanonical)
{
    // One byte that neither the ArgList nor the ArgMap reader accepts, as the expected log lines
    // of the cases show.
    const QByteArray garbage("\xFF", 1);
    // What replaces unreadable data depends on the type. Directory, self-signed and token data
    // become empty, while SMTP, SSL and permission data become the bytes of a default object. For
    // push options even empty input is unreadable, because a bool is missing, whereas empty
    // directory data simply means null options and logs nothing. A server id has no inner format,
    // so its bytes are kept as they are.
    const struct {
        const char* name;
        ServerPropertyType::Value type;
        QByteArray data;
        QByteArray expectedData;
        QStringList expectedLog;
        // Each type has its own accessor, so every case brings a function that calls the right one
        // and turns the result into text.
        std::function<QString(const ServerProperty&)> accessorText;
        // For the permission cases this is the text of all granted although the kept bytes are
        // those of default permissions, because the accessor fills in what is inherited.
        QString expectedText;
    } cases[] = {
        { "PushEmpty", ServerPropertyType::PushNotificationOptions, QByteArray(), QByteArray::fromHex("0100"),
            { "\"Cannot read bool by index 0\"" },
            [](const ServerProperty& p) { return p.toPushNotificationOptions().toString(); },
            "PushNotificationOptions[m_isPushNotificationsEnabled=false]" },
        { "DirectoryEmpty", ServerPropertyType::DirectoryServerOptions, QByteArray(), QByteArray(), {},
            [](const ServerProperty& p) { return p.toDirectoryServerOptions().toString(); },
            "DirectoryServerOptions[Null]" },
        { "DirectoryGarbage", ServerPropertyType::DirectoryServerOptions, garbage, QByteArray(), { kUnreadable },
            [](const ServerProperty& p) { return p.toDirectoryServerOptions().toString(); },
            "DirectoryServerOptions[Null]" },
        { "SmtpGarbage", ServerPropertyType::SmtpServerOptions, garbage, SmtpServerOptions().toByteArray(),
            { kUnreadable }, [](const ServerProperty& p) { return p.toSmtpServerOptions().toString(); },
            "SmtpServerOptions[m_smtpServerHost=, m_smtpServerPort=0, m_userName=, m_password.size()=0, "
            "m_senderEmail=, m_senderDisplayName=, m_useSmtpsProtocol=false, "
            "m_isUnencryptedSmtpConnectionAllowed=false]" },
        { "SslGarbage", ServerPropertyType::ServerSslOptions, garbage, ServerSslOptions().toByteArray(),
            { kUnreadable }, [](const ServerProperty& p) { return QString::number(p.toServerSslOptions().isNull()); },
            "0" },
        { "SelfRegistrationGarbage", ServerPropertyType::UserSelfRegistrationOptions, garbage,
            QByteArray::fromHex("0100 0100"), { kUnreadable },
            [](const ServerProperty& p) { return QString::number(p.toUserSelfRegistrationOptions().isNull()); }, "0" },
        { "SelfSignedGarbage", ServerPropertyType::SelfSignedSslCertificateOptions, garbage, QByteArray(),
            { kUnreadable }, [](const ServerProperty& p) { return p.toSelfSignedSslCertificateOptions().toString(); },
            "SelfSignedSslCertificateOptions[Null]" },
        { "TokensGarbage", ServerPropertyType::WebApiAccessTokens, garbage, QByteArray(), { "Wrong args" },
            [](const ServerProperty& p) { return p.toWebApiAccessTokens().toString(); },
            "WebApiAccessTokens[m_userIdToTokenMap.size()=0]" },
        { "GlobalGarbage", ServerPropertyType::BasicGlobalPermissions, garbage, GlobalPermissions().toByteArray(),
            { "ArgMap::fromByteArray failed" },
            [](const ServerProperty& p) { return p.toBasicGlobalPermissions().toString(); },
            GlobalPermissions::allGranted().toString() },
        { "PublicRoomGarbage", ServerPropertyType::BasicPublicRoomPermissions, garbage, RoomPermissions().toByteArray(),
            { "ArgMap::fromByteArray failed" },
            [](const ServerProperty& p) { return p.toBasicPublicRoomPermissions().toString(); },
            RoomPermissions::allGranted().toString() },
        { "ServerIdKeptRaw", ServerPropertyType::PelgarServerId, garbage, garbage, {},
            [](const ServerProperty& p) { return QString::fromLatin1(p.toPelgarServerId().toHex()); }, "ff" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps its expected lines apart from those of the case
        // before.
        LogCapture log;
        const ServerProperty property = ServerProperty::fromTypeAndData(c.type, c.data);
        EXPECT_FALSE(property.isNull());
        EXPECT_EQ(property.type(), c.type);
        EXPECT_EQ(property.data(), c.expectedData);
        EXPECT_EQ(log.texts(QtCriticalMsg), c.expectedLog);
        // Cleared so that the last check counts the accessor alone: creating the property may log,
        // reading the repaired bytes may not.
        log.clear();
        EXPECT_EQ(c.accessorText(property), c.expectedText);
        EXPECT_EQ(log.count(), 0);
    }
}

TEST(ServerPropertyTest, UndefinedTypesGiveTheNullProperty)
{
    LogCapture log;
    // The type decides: with Undefined the given bytes are dropped, and the result equals a
    // default property.
    const ServerProperty undefined = ServerProperty::fromTypeAndData(ServerPropertyType::Undefined, "data");
    EXPECT_TRUE(undefined.isNull());
    EXPECT_TRUE(undefined.data().isEmpty());
    EXPECT_EQ(undefined, ServerProperty());
    EXPECT_EQ(undefined.toString(), QStringLiteral("ServerProperty[Null]"));
    EXPECT_EQ(log.count(), 0);

    // Building the type directly from 13 goes round fromInt, which would have turned it into
    // Undefined. The number therefore reaches the factory itself, which logs it and returns the
    // null property.
    const ServerProperty outside
        = ServerProperty::fromTypeAndData(ServerPropertyType(static_cast<ServerPropertyType::Value>(13)), "data");
    EXPECT_TRUE(outside.isNull());
    EXPECT_TRUE(log.texts(QtCriticalMsg).contains(QStringLiteral("Unhandled: \"13\"")));
}

// Stored permissions may leave flags inherited. The accessor resolves these to granted, while a
// stored denial stays.
TEST(ServerPropertyTest, PermissionsAreLaidOverAllGranted)
{
    const GlobalPermissions stored(D, I, I, D, I, I, I);
    const ServerProperty global = ServerProperty::fromBasicGlobalPermissions(stored);
    const ServerProperty push = ServerProperty::fromPushNotificationOptions(PushNotificationOptions(true));
    const ServerProperty publicRooms = ServerProperty::fromBasicPublicRoomPermissions(RoomPermissions::allDenied());

    LogCapture log;
    EXPECT_EQ(global.toBasicGlobalPermissions(), GlobalPermissions(D, G, G, D, G, G, G));
    // Without stored permissions, on a null property or one of another type, the fallback is all
    // granted and not a null object.
    EXPECT_EQ(ServerProperty().toBasicGlobalPermissions(), GlobalPermissions::allGranted());
    EXPECT_EQ(push.toBasicGlobalPermissions(), GlobalPermissions::allGranted());
    EXPECT_EQ(publicRooms.toBasicPublicRoomPermissions(), RoomPermissions::allDenied());
    // Both room types hold RoomPermissions, but the type still has to match: the denied public
    // permissions do not answer for private rooms.
    EXPECT_EQ(publicRooms.toBasicPrivateRoomPermissions(), RoomPermissions::allGranted());
    EXPECT_EQ(ServerProperty().toBasicPublicRoomPermissions(), RoomPermissions::allGranted());
    EXPECT_EQ(log.count(), 0);

    // The text shows the effective flags, not the stored ones.
    EXPECT_EQ(global.toString(),
        "ServerProperty[m_type=BasicGlobalPermissions, toBasicGlobalPermissions()="
            + GlobalPermissions(D, G, G, D, G, G, G).toString() + "]");

    // Legacy stored permissions come back in the keyed form.
    ArgList legacy;
    // The older form is a plain list of bools. False becomes Denied and true becomes Granted, and
    // the five flags the list does not reach are stored as Granted, not Inherited. Reading it logs
    // nothing.
    legacy.appendBool(false);
    legacy.appendBool(true);
    const ServerProperty fromLegacy
        = ServerProperty::fromTypeAndData(ServerPropertyType::BasicGlobalPermissions, legacy.toByteArray());
    EXPECT_EQ(fromLegacy.data(), GlobalPermissions(D, G, G, G, G, G, G).toByteArray());
    EXPECT_EQ(log.count(), 0);
}

// Asking for the wrong type is no error here: the accessors return a null object, empty bytes or
// an empty token set, so a caller has to check the result or the type.
TEST(ServerPropertyTest, WrongTypeAccessorsFallBackSilently)
{
    const ServerProperty push = ServerProperty::fromPushNotificationOptions(PushNotificationOptions(true));
    LogCapture log;
    EXPECT_TRUE(push.toSmtpServerOptions().isNull());
    EXPECT_TRUE(push.toDirectoryServerOptions().isNull());
    EXPECT_TRUE(push.toServerSslOptions().isNull());
    EXPECT_TRUE(push.toUserSelfRegistrationOptions().isNull());
    EXPECT_TRUE(push.toSelfSignedSslCertificateOptions().isNull());
    EXPECT_TRUE(push.toPelgarServerId().isEmpty());
    EXPECT_EQ(
        push.toWebApiAccessTokens().toString(), QStringLiteral("WebApiAccessTokens[m_userIdToTokenMap.size()=0]"));
    // The null property falls back in the same way.
    EXPECT_TRUE(ServerProperty().toPushNotificationOptions().isNull());
    // The matching accessor still gives the real value, so the results above come from the type
    // and not from a damaged property.
    EXPECT_TRUE(push.toPushNotificationOptions().isPushNotificationsEnabled());
    EXPECT_EQ(log.count(), 0);
}

TEST(ServerPropertyTest, TextAndEquality)
{
    const ServerProperty id
        = ServerProperty::fromTypeAndData(ServerPropertyType::PelgarServerId, QByteArray::fromHex("01abff"));
    EXPECT_EQ(id.toPelgarServerId(), QByteArray::fromHex("01abff"));
    // The id is raw bytes, so the text shows it in hex.
    EXPECT_EQ(id.toString(),
        QStringLiteral("ServerProperty[m_type=PelgarServerId, QString(toPelgarServerId().toHex())=01abff]"));

    const SmtpServerOptions smtp(QStringLiteral("mail"), 25, QStringLiteral("u"), QStringLiteral("secret"),
        QStringLiteral("a@b"), QStringLiteral("A"), false, false);
    EXPECT_EQ(ServerProperty::fromSmtpServerOptions(smtp).toString(),
        "ServerProperty[m_type=SmtpServerOptions, toSmtpServerOptions()=" + smtp.toString() + "]");
    // The text form of a property must not reveal the SMTP password. The tokens below appear as a
    // count for the same reason of content: their bytes are not in the text.
    EXPECT_FALSE(ServerProperty::fromSmtpServerOptions(smtp).toString().contains(QStringLiteral("secret")));
    EXPECT_EQ(ServerProperty::fromWebApiAccessTokens(oneToken()).toString(),
        QStringLiteral("ServerProperty[m_type=WebApiAccessTokens, toWebApiAccessTokens()=WebApiAccessTokens["
                       "m_userIdToTokenMap.size()=1]]"));

    EXPECT_EQ(id, ServerProperty::fromPelgarServerId(QByteArray::fromHex("01abff")));
    // A difference in the last byte is enough to make two ids unequal.
    EXPECT_NE(id, ServerProperty::fromPelgarServerId(QByteArray::fromHex("01abfe")));
    // An empty server id is still a property with a type, so it differs from the null one.
    EXPECT_NE(ServerProperty(), ServerProperty::fromPelgarServerId(QByteArray()));
    // Both are made from null options, so here it is the type that keeps them unequal.
    EXPECT_NE(ServerProperty::fromDirectoryServerOptions(DirectoryServerOptions()),
        ServerProperty::fromSelfSignedSslCertificateOptions(SelfSignedSslCertificateOptions()));
}

} // namespace
