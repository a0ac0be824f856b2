#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>

#include <list>
#include <memory>

class ClientType;
class PelgarServer;
class RemoteControlGranteeIndex;
class TcpConnection;
class UserSession;

// Creates, owns and indexes every user session, relays the sessions' signals as its own so
// that listeners connect once, and tells a session when its last connection is going.
class UserSessionPool : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("TcpConnection.h")

public:
    explicit UserSessionPool(PelgarServer* server);
    // Ends the sessions without announcing it: at shutdown their snapshots must stay.
    ~UserSessionPool() override;

    // Null, logged, when a session with that id exists.
    UserSession* createUserSession(qint64 userId, const QByteArray& userSessionId, const ClientType& clientType,
        const QString& clientDeviceToken, const QString& voIpDeviceToken,
        const QByteArray& pushNotificationEncryptionKey, bool isClientSignedByProductionCertificate);

    UserSession* findByUserSessionId(const QByteArray& userSessionId) const;
    UserSession* findByUserSessionIdHash(const QByteArray& userSessionIdHash) const;
    QList<UserSession*> allUserSessions() const;
    int userSessionCount() const;
    // Most recently created first.
    QList<UserSession*> userSessionsByUserId(qint64 userId) const;
    // Per user in the given order; a user named twice brings its sessions twice.
    QList<UserSession*> userSessionsByUserIds(const QList<qint64>& userIds) const;
    // The sessions of the rooms' members, each once.
    QList<UserSession*> userSessionsByRoomIds(const QList<qint64>& roomIds) const;

    // Kept by the sessions' remote-control keepers: a new session's user learns the grants
    // that hold for it from the keepers found there, not from every session's keeper.
    RemoteControlGranteeIndex* remoteControlGranteeIndex() const { return m_remoteControlGranteeIndex.get(); }

signals:
    void userSessionCreated(UserSession* session);
    void userSessionIsAboutToBeDestroyed(UserSession* session);
    void userSessionIdleStateChanged(UserSession* session);
    void userSessionUserIntercomSummaryChanged(UserSession* session);
    void userSessionClientSettingsChanged(UserSession* session);
    void userSessionUdpCryptKeyChanged(UserSession* session);
    void userSessionClientDeviceTokenChanged(UserSession* session);
    void userSessionVoIpDeviceTokenChanged(UserSession* session);
    void userSessionPushNotificationEncryptionKeyChanged(UserSession* session);
    void lastConnectionForUserSessionIsAboutToBeDestroyed(UserSession* session);

private slots:
    void onUserSessionIsAboutToBeDestroyed(UserSession* session);
    void onUserSessionIdleStateChanged();
    void onUserSessionUserIntercomSummaryChanged();
    void onConnectionIsAboutToBeDestroyed(TcpConnection* connection);

private:
    void registerUserSession(UserSession* session);
    // Once the login has bound the new session's connection.
    void sendRemoteControlGrantsLater(const QByteArray& userSessionId);

    PelgarServer* m_server;
    QHash<QByteArray, UserSession*> m_byUserSessionId;
    QHash<QByteArray, UserSession*> m_byUserSessionIdHash;
    QMultiHash<qint64, UserSession*> m_byUserId;
    // Creation order, in which a stopping pool deletes its sessions: their memory is then
    // given back much as it was taken, where the hash's order would scatter the frees.
    std::list<UserSession*> m_inCreationOrder;
    QHash<const UserSession*, std::list<UserSession*>::iterator> m_creationOrderPositions;
    const std::unique_ptr<RemoteControlGranteeIndex> m_remoteControlGranteeIndex;
};
