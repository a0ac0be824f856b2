/*
 * Checks the server's stored properties through the engine's typed getters and setters. Each test
 * looks at up to three places: the value a getter returns, the row the DAO holds and the change
 * events collected in m_events. The three can differ, because a getter may answer with a default
 * while no row exists, or read a stored value differently from how it was written. Expected events
 * are built as text from a new and an old property, so the order of setter calls and the previous
 * value are both part of what is compared.
 */
#include "ServerPropertyEngine.h"
#include "DirectoryServerOptions.h"
#include "EngineTestFixture.h"
#include "GlobalPermissions.h"
#include "HostPort.h"
#include "PushNotificationOptions.h"
#include "RoomPermissions.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerProperty.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "ServerPropertyDao.h"
#include "ServerSslOptions.h"
#include "SmtpServerOptions.h"
#include "UserSelfRegistrationOptions.h"
#include "WebApiAccessTokens.h"
#include "storage_impl/DaoContext.h"

namespace {

class ServerPropertyEngineTest : public EngineTest {
protected:
    ServerPropertyEngine* properties() const { return m_engine->serverPropertyEngine(); }

    // Goes to the DAO instead of a typed getter, so a missing row shows as a null property where
    // the getter would answer with a default.
    ServerProperty stored(ServerPropertyType::Value type) const
    {
        return m_storage->serverPropertyDao()->selectServerPropertyByType(type);
    }

    // The new property comes first and the old one second. A default-constructed ServerProperty as
    // the old one stands for a type that had no row yet.
    QString changedText(const ServerProperty& serverProperty, const ServerProperty& oldServerProperty) const
    {
        return ServerPropertyChangedEngineEvent(serverProperty, oldServerProperty).toString();
    }
};

TEST_F(ServerPropertyEngineTest, AnEmptyDatabaseReadsTheDefaultsWithoutWritingAnything)
{
    const SmtpServerOptions smtp = properties()->smtpServerOptions();
    EXPECT_FALSE(smtp.isNull());
    EXPECT_EQ(smtp.smtpServerPort(), 587);
    // The directory server is off by default, yet its port and its sync interval of 3600000 ms,
    // one hour, are already filled in.
    const DirectoryServerOptions directory = properties()->directoryServerOptions();
    EXPECT_FALSE(directory.isDirectoryServerEnabled());
    EXPECT_EQ(directory.hostPort().port(), 636);
    EXPECT_EQ(directory.userSyncIntervalInMillis(), 3600000);
    EXPECT_TRUE(properties()->pushNotificationOptions().isPushNotificationsEnabled());
    const UserSelfRegistrationOptions selfRegistration = properties()->userSelfRegistrationOptions();
    EXPECT_FALSE(selfRegistration.isNull());
    EXPECT_FALSE(selfRegistration.isUserSelfRegistrationEnabled());
    EXPECT_FALSE(selfRegistration.isEmailVerificationRequired());
    const ServerSslOptions ssl = properties()->serverSslOptions();
    EXPECT_FALSE(ssl.isNull());
    EXPECT_FALSE(ssl.isUseCaCertificateForSsl());
    // The self-signed certificate has no default, so a missing row gives a null record here,
    // unlike the options above.
    EXPECT_TRUE(properties()->selfSignedSslCertificateOptions().isNull());
    EXPECT_EQ(properties()->basicGlobalPermissions(), GlobalPermissions::allGranted());
    EXPECT_EQ(properties()->basicPublicRoomPermissions(), RoomPermissions::allGranted());
    EXPECT_EQ(properties()->basicPrivateRoomPermissions(), RoomPermissions::allGranted());
    EXPECT_TRUE(properties()->webApiAccessTokens().toByteArray().isEmpty());

    // Going through every type catches a getter that saves the default it returns. The server id
    // is not read above, because reading it creates and stores one.
    for (const ServerPropertyType& type : ServerPropertyType::values()) {
        EXPECT_TRUE(stored(type.value()).isNull()) << type.name().toStdString();
    }
    EXPECT_EQ(m_events->count(), 0);
}

// Only a real change is written and announced, the first write of a default included.
TEST_F(ServerPropertyEngineTest, ASetterWritesAndAnnouncesOnlyARealChange)
{
    // Serves twice below: as the new value of the first event and as the old value of the second.
    const ServerProperty defaults = ServerProperty::fromSmtpServerOptions(SmtpServerOptions::defaultOptions());
    const SmtpServerOptions changed(QStringLiteral("mail.example.org"), 465, QStringLiteral("me"),
        QStringLiteral("secret"), QStringLiteral("me@example.org"), QStringLiteral("Me"), true, false);

    // The first call finds no row and writes, although a getter would already return these same
    // values. The second call finds an equal row and stays silent.
    properties()->setSmtpServerOptions(SmtpServerOptions::defaultOptions());
    properties()->setSmtpServerOptions(SmtpServerOptions::defaultOptions());
    properties()->setSmtpServerOptions(changed);
    properties()->setSmtpServerOptions(changed);
    endTurn();

    // Four calls give two events: from nothing to the defaults, then from the defaults to the
    // changed options.
    EXPECT_EQ(m_events->texts(),
        (QStringList { changedText(defaults, ServerProperty()),
            changedText(ServerProperty::fromSmtpServerOptions(changed), defaults) }));
    // The expected texts come from the same toString() as the actual ones, so this literal pins
    // down that the first event really carries a null old property.
    EXPECT_TRUE(m_events->texts().first().endsWith(QStringLiteral(", m_oldServerProperty=ServerProperty[Null]]")));
    EXPECT_EQ(stored(ServerPropertyType::SmtpServerOptions), ServerProperty::fromSmtpServerOptions(changed));
    EXPECT_EQ(properties()->smtpServerOptions().smtpServerHost(), QStringLiteral("mail.example.org"));
}

TEST_F(ServerPropertyEngineTest, EverySetterWritesItsOwnType)
{
    // The third field is Inherited on purpose: it is the one that reads back differently from what
    // was written.
    const GlobalPermissions global(PermissionState::Denied, PermissionState::Granted, PermissionState::Inherited,
        PermissionState::Denied, PermissionState::Denied, PermissionState::Granted, PermissionState::Denied);
    properties()->setBasicGlobalPermissions(global);
    properties()->setBasicPublicRoomPermissions(RoomPermissions::allDenied());
    properties()->setBasicPrivateRoomPermissions(RoomPermissions::allDenied());
    WebApiAccessTokens tokens;
    // The token belongs to user 3, and the lookup further down finds that user again by the same
    // 32 bytes.
    tokens.insert(WebApiAccessToken(3, 0, QByteArray(32, 'h')));
    properties()->setWebApiAccessTokens(tokens);
    properties()->setServerSslOptions(ServerSslOptions(true, QStringLiteral("pem"), QStringLiteral("key"), QString()));
    properties()->setPushNotificationOptions(PushNotificationOptions(false));
    // Defaults are enough to cause a write here, because neither this type nor the SMTP one has a
    // row yet.
    properties()->setDirectoryServerOptions(DirectoryServerOptions::defaultOptions());
    properties()->setSmtpServerOptions(SmtpServerOptions::defaultOptions());
    properties()->setUserSelfRegistrationOptions(UserSelfRegistrationOptions(true, true));
    properties()->setServerId(QByteArray("0123456789abcdef"));
    properties()->setSelfSignedSslCertificateOptions(SelfSignedSslCertificateOptions("cert", "key"));
    endTurn();

    QStringList types;
    for (qsizetype i = 0; i < m_events->count(); ++i) {
        types.append(m_events->at<ServerPropertyChangedEngineEvent>(i)->serverProperty().type().name());
    }
    // The names follow the order of the calls above, so a setter that wrote under another type
    // would show as a wrong or repeated name.
    EXPECT_EQ(types,
        (QStringList { "BasicGlobalPermissions", "BasicPublicRoomPermissions", "BasicPrivateRoomPermissions",
            "WebApiAccessTokens", "ServerSslOptions", "PushNotificationOptions", "DirectoryServerOptions",
            "SmtpServerOptions", "UserSelfRegistrationOptions", "PelgarServerId", "SelfSignedSslCertificateOptions" }));

    // The stored Inherited field reads as Granted.
    EXPECT_EQ(properties()->basicGlobalPermissions(),
        GlobalPermissions(PermissionState::Denied, PermissionState::Granted, PermissionState::Granted,
            PermissionState::Denied, PermissionState::Denied, PermissionState::Granted, PermissionState::Denied));
    // Both room permissions were set to the same value, so the list of type names is what proves
    // that they went to separate rows.
    EXPECT_EQ(properties()->basicPublicRoomPermissions(), RoomPermissions::allDenied());
    EXPECT_EQ(properties()->basicPrivateRoomPermissions(), RoomPermissions::allDenied());
    EXPECT_EQ(properties()->webApiAccessTokens().userIdByToken(QByteArray(32, 'h')), 3);
    EXPECT_TRUE(properties()->serverSslOptions().isUseCaCertificateForSsl());
    EXPECT_FALSE(properties()->pushNotificationOptions().isPushNotificationsEnabled());
    EXPECT_TRUE(properties()->userSelfRegistrationOptions().isEmailVerificationRequired());
    EXPECT_EQ(properties()->serverId(), QByteArray("0123456789abcdef"));
    EXPECT_EQ(properties()->selfSignedSslCertificateOptions().caCertificateInPem(), QByteArray("cert"));
    // Still one event per setter: none of the reads above wrote anything, and serverId() made no
    // new id because one was set.
    EXPECT_EQ(m_events->count(), 11);
}

TEST_F(ServerPropertyEngineTest, AllInheritedStoredPermissionsReadAsGranted)
{
    properties()->setBasicGlobalPermissions(GlobalPermissions());
    // The row must exist, otherwise the granted result below could simply be the default for a
    // missing row.
    EXPECT_FALSE(stored(ServerPropertyType::BasicGlobalPermissions).isNull());
    EXPECT_EQ(properties()->basicGlobalPermissions(), GlobalPermissions::allGranted());
}

TEST_F(ServerPropertyEngineTest, TheServerIdIsMadeOnceFromSixteenRandomBytes)
{
    const QByteArray serverId = properties()->serverId();
    ASSERT_EQ(serverId.size(), 16);
    EXPECT_EQ(properties()->serverId(), serverId);
    // Two reads give one event, since the second read finds the id that the first one stored.
    EXPECT_EQ(
        m_events->texts(), QStringList { changedText(ServerProperty::fromPelgarServerId(serverId), ServerProperty()) });
    EXPECT_EQ(stored(ServerPropertyType::PelgarServerId).data(), serverId);

    // An emptied id counts as none.
    properties()->setServerId(QByteArray());
    // Drops the events for making the first id and for emptying it, so that the list below holds
    // just the second creation.
    m_events->clear();
    const QByteArray newServerId = properties()->serverId();
    EXPECT_EQ(newServerId.size(), 16);
    EXPECT_NE(newServerId, serverId);
    // The old value is a property with empty data, not a null one: emptying the id kept its row,
    // and the new id replaces that row's data.
    EXPECT_EQ(m_events->texts(),
        QStringList { changedText(
            ServerProperty::fromPelgarServerId(newServerId), ServerProperty::fromPelgarServerId(QByteArray())) });
}

TEST_F(ServerPropertyEngineTest, UnreadableStoredOptionsGiveANullRecordNotTheDefaults)
{
    // Puts a single byte where the directory options are read from, which is not enough for a
    // readable record.
    m_sqliteStorage->daoContext()->execute(
        QStringLiteral("INSERT INTO SERVER_PROPERTY (TYPE, DATA) VALUES (8, x'ff')"));
    // Written behind the storage: a cache must forget what it read.
    m_storage->clearCache();
    // A null record lets a caller tell a damaged row from a missing one, which would have given
    // the enabled flag, port and interval of the defaults.
    EXPECT_TRUE(properties()->directoryServerOptions().isNull());
}

} // namespace
