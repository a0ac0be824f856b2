#pragma once

#include "ClientType.h"
#include "PingTimeHistory.h"
#include "UserIntercomSummary.h"
#include "UserSessionInfo.h"
#include "UserSessionSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class PelgarServer;
class RemoteControlAccessKeeper;
class SvcVideoQualityManager;
class TcpConnection;
class UserSessionExpirer;

// 32 bytes from the system's secure generator: the id of a new login's session.
QByteArray generateUserSessionId();

// One logged-in client of one user: a native client bound to one or more TCP connections,
// or a web client. Holds the client's identity and tokens, the state other components read
// and change, and the key of its UDP traffic, renewed every hour. Main thread only.
class UserSession : public QObject {
    Q_OBJECT

public:
    static constexpr int kUdpCryptKeySize = 32;
    static constexpr qint64 kUdpCryptKeyRenewalPeriodMs = 3600000;

    UserSession(qint64 userId, const QByteArray& userSessionId, const ClientType& clientType,
        const QString& clientDeviceToken, const QString& voIpDeviceToken,
        const QByteArray& pushNotificationEncryptionKey, bool isClientSignedByProductionCertificate,
        PelgarServer* server, QObject* parent);
    // Closes every connection bound to the session.
    ~UserSession() override;

    qint64 userId() const { return m_userId; }
    QByteArray userSessionId() const { return m_userSessionId; }
    QByteArray userSessionIdHash() const { return m_userSessionIdHash; }
    qint64 createdUtcMillis() const { return m_createdUtcMillis; }
    ClientType clientType() const { return m_clientType; }
    bool isClientSignedByProductionCertificate() const { return m_isClientSignedByProductionCertificate; }
    PelgarServer* server() const { return m_server; }
    UserSessionExpirer* userSessionExpirer() const { return m_userSessionExpirer; }
    RemoteControlAccessKeeper* remoteControlAccessKeeper() const { return m_remoteControlAccessKeeper; }
    SvcVideoQualityManager* svcVideoQualityManager() const { return m_svcVideoQualityManager; }

    UserSessionSettings userSessionSettings() const { return m_userSessionSettings; }
    void setUserSessionSettings(const UserSessionSettings& settings);
    bool isIdle() const { return m_isIdle; }
    void setIdle(bool isIdle);
    UserIntercomSummary userIntercomSummary() const { return m_userIntercomSummary; }
    void setUserIntercomSummary(const UserIntercomSummary& summary);
    // Appended by the ping handler, read by the ping statistics.
    PingTimeHistory& pingTimes() { return m_pingTimes; }
    const PingTimeHistory& pingTimes() const { return m_pingTimes; }

    QString clientDeviceToken() const { return m_clientDeviceToken; }
    QString voIpDeviceToken() const { return m_voIpDeviceToken; }
    void setVoIpDeviceToken(const QString& voIpDeviceToken);
    QByteArray pushNotificationEncryptionKey() const { return m_pushNotificationEncryptionKey; }
    void setPushNotificationEncryptionKey(const QByteArray& key);
    // Android calls are pushed to the device token, every other client to its VoIP token.
    QString pushToken() const;

    // Empty until the first turn of the event loop after construction.
    QByteArray udpCryptKey() const { return m_udpCryptKey; }
    // A new key, announced to the client; besides the hourly renewal, the relay asks for one
    // when a key has carried as many datagrams as it remembers.
    void renewUdpCryptKey();

    // The hash, the creation time, the IPv4 address of the connection bound last (0 without
    // one or for another address family) and the client type.
    UserSessionInfo userSessionInfo() const;

    // The framed connection bound last of those still there, null for none: what a fan-out
    // sends to, found without a lookup. Kept by the session pool.
    TcpConnection* lastBoundConnection() const { return m_lastBoundConnection; }

    // The pool calls this while the last connection is about to go: a mobile session with a
    // device token waits for its client to come back, any other session ends.
    void onLastTcpConnectionForThisSessionIsAboutToBeDestroyed();

    // The user was blocked, deleted, renamed or given a new password: the session is closed
    // shortly, once its client has heard why, and is refused everything until then.
    bool isEnding() const { return m_isEnding; }
    void setEnding() { m_isEnding = true; }
    // What an ending session of an active user is told on either road.
    static QString accountChangedText()
    {
        return QStringLiteral("The user name or password has changed: log in again.");
    }

signals:
    void isAboutToBeDestroyed(UserSession* signalSender);
    void idleStateChanged();
    void userIntercomSummaryChanged();
    void userSessionSettingsChanged(UserSession* signalSender);
    void udpCryptKeyChanged(UserSession* signalSender);
    // Declared for the pool's relay; the device token is fixed for the session's life.
    void clientDeviceTokenChanged(UserSession* signalSender);
    void voIpDeviceTokenChanged(UserSession* signalSender);
    void pushNotificationEncryptionKeyChanged(UserSession* signalSender);

private:
    friend class UserSessionPool;

    void renewUdpCryptKeyHourly();
    UserIntercomSummary emptyIntercomSummary() const;

    const qint64 m_userId;
    const QByteArray m_userSessionId;
    const QByteArray m_userSessionIdHash;
    const qint64 m_createdUtcMillis;
    const ClientType m_clientType;
    const bool m_isClientSignedByProductionCertificate;
    PelgarServer* const m_server;
    UserSessionExpirer* m_userSessionExpirer;
    RemoteControlAccessKeeper* m_remoteControlAccessKeeper = nullptr;
    SvcVideoQualityManager* m_svcVideoQualityManager = nullptr;
    UserSessionSettings m_userSessionSettings;
    bool m_isIdle = false;
    UserIntercomSummary m_userIntercomSummary;
    PingTimeHistory m_pingTimes;
    const QString m_clientDeviceToken;
    QString m_voIpDeviceToken;
    QByteArray m_pushNotificationEncryptionKey;
    QByteArray m_udpCryptKey;
    TcpConnection* m_lastBoundConnection = nullptr;
    bool m_isEnding = false;
};
