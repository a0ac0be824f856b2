#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>

#include <list>
#include <memory>
#include <unordered_map>

class ClientType;
class PelgarServer;
class RemoteControlGranteeIndex;
class TcpConnection;
class UserSession;
class UserSessionRestorer;

// Creates, owns and indexes every user session, relays the sessions' signals as its own so
// that listeners connect once, and tells a session when its last connection is going. It also
// bounds how many sessions one account keeps: a session is held while a framed connection is
// bound to it or an events channel is open on it, and the account's least recently used session
// that nothing holds makes way for a new login.
class UserSessionPool : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("TcpConnection.h")

public:
    // Live sessions of one account, every transport together.
    static constexpr int kMaxUserSessionsPerUser = 1000;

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
    // Those with a framed connection bound, most recently connected first: what a fan-out to the
    // user's connections needs, without walking the sessions nothing connects to.
    QList<UserSession*> connectedUserSessionsByUserId(qint64 userId) const;
    // The same, each handed to visit, with no list made: a fan-out asks it once per member.
    template <typename Visit> void forEachConnectedUserSession(qint64 userId, Visit visit) const;
    bool hasUserSessionsOf(qint64 userId) const { return m_byUserId.find(userId) != m_byUserId.end(); }
    // Those whose intercom summary names a room: the merge of the user's summary needs no others.
    QList<UserSession*> intercomUserSessionsByUserId(qint64 userId) const;
    // The most recently created mobile session of the user with that client type and device
    // token, found without walking the user's sessions; null for none.
    UserSession* findMobileUserSession(
        qint64 userId, const ClientType& clientType, const QString& clientDeviceToken) const;
    // The user's sessions that are not being ended.
    int liveUserSessionCountOfUser(qint64 userId) const;
    // Per user in the given order; a user named twice brings its sessions twice.
    QList<UserSession*> userSessionsByUserIds(const QList<qint64>& userIds) const;
    // The sessions of the rooms' members, each once.
    QList<UserSession*> userSessionsByRoomIds(const QList<qint64>& roomIds) const;

    // Before a login creates a session of the user: when the account is at its bound, ends its
    // least recently used sessions that nothing holds until there is room. False, with nothing
    // ended, when every session is held. Constant time, however many sessions the user has.
    bool makeRoomForUserSessionOf(qint64 userId);
    // Ends a session as a logout does: its stored snapshot is forgotten in this turn, the session
    // goes at the next turn, and from now on it neither counts towards its account's bound nor
    // makes way for a login again.
    void endUserSession(UserSession* session);
    // An events channel opened on the session, or closed.
    void holdUserSession(UserSession* session);
    void releaseUserSession(UserSession* session);
    // The session's client was active: its expirer tells, for the order in which sessions
    // nothing holds make way.
    void noteUserSessionUsed(const UserSession* session);
    bool isUserSessionHeld(const UserSession* session) const;

    // While saved sessions are being restored; null when none wait. The lookups below (by id, id
    // hash or user, and of all sessions) have the restorer restore what they concern first:
    // const as they are, they may create sessions then. A session's connections, and so the
    // fan-outs, concern no session that waits: it has none.
    void setUserSessionRestorer(UserSessionRestorer* restorer) { m_restorer = restorer; }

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
    void onUserSessionUserIntercomSummaryChanged(UserSession* session);
    void onConnectionIsAboutToBeDestroyed(TcpConnection* connection);
    void onUserSessionIdSet(TcpConnection* connection);

private:
    using Position = std::list<UserSession*>::iterator;
    struct Account {
        // Most recently created first.
        std::list<UserSession*> sessions;
        // With a framed connection bound, most recently connected first.
        std::list<UserSession*> connected;
        // Held by nothing, least recently used first.
        std::list<UserSession*> unheld;
        // With an intercom summary that names a room.
        std::list<UserSession*> inIntercom;
        // Mobile sessions by client type and device token, most recently created first.
        QMultiHash<QString, UserSession*> mobileByDevice;
        int liveCount = 0;
    };
    struct Entry {
        Account* account = nullptr;
        Position inCreationOrder;
        Position ofAccount;
        Position connectedPosition;
        Position unheldPosition;
        Position intercomPosition;
        int connections = 0;
        int eventsChannels = 0;
        bool isUnheld = false;
        bool isEnding = false;
        bool isInIntercom = false;
    };

    static QString mobileDeviceKey(const ClientType& clientType, const QString& clientDeviceToken);
    QList<UserSession*> listOfAccount(qint64 userId, std::list<UserSession*> Account::*list) const;
    // A change of the holders; the session joins or leaves its account's lists to match.
    void changeHolders(UserSession* session, int connectionsDelta, int eventsChannelsDelta);

    void registerUserSession(UserSession* session);
    void restoreUserSessionsOf(qint64 userId) const;
    // Once the login has bound the new session's connection.
    void sendRemoteControlGrantsLater(const QByteArray& userSessionId);

    PelgarServer* m_server;
    UserSessionRestorer* m_restorer = nullptr;
    QHash<QByteArray, UserSession*> m_byUserSessionId;
    QHash<QByteArray, UserSession*> m_byUserSessionIdHash;
    // Node-based: an account's lists stay where they are while other accounts come and go.
    std::unordered_map<qint64, Account> m_byUserId;
    // Creation order, in which a stopping pool deletes its sessions: their memory is then
    // given back much as it was taken, where the hash's order would scatter the frees.
    std::list<UserSession*> m_inCreationOrder;
    QHash<const UserSession*, Entry> m_entries;
    const std::unique_ptr<RemoteControlGranteeIndex> m_remoteControlGranteeIndex;
};

template <typename Visit> void UserSessionPool::forEachConnectedUserSession(qint64 userId, Visit visit) const
{
    const auto found = m_byUserId.find(userId);
    if (found == m_byUserId.end()) {
        return;
    }
    for (UserSession* session : found->second.connected) {
        visit(session);
    }
}
