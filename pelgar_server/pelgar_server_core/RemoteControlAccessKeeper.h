#pragma once

#include "FlatSet.h"

#include <QByteArray>
#include <QMap>
#include <QObject>

class PelgarServer;
class RemoteControlGranteeIndex;
class TcpConnectionList;
class UserSession;

namespace client_server_protocol {
class RemoteUserInputEvent;
}

// The remote-control grants of one user session, the one whose screen is shared: per room,
// the users who may send input to it. Tells the granted users of every grant and withdrawal,
// and again when one of them logs in. Owned by its session; memory only; main thread only.
// It listens to no signal of the session pool: the pool tells it of its own session's end and
// of the logins of the users it grants to, through the pool's grantee index, so that a login
// costs the same however many sessions there are.
class RemoteControlAccessKeeper : public QObject {
public:
    RemoteControlAccessKeeper(PelgarServer* server, const QByteArray& userSessionId);
    ~RemoteControlAccessKeeper() override;

    bool isRemoteControlAllowed(qint64 controllerUserId, qint64 roomId) const;
    // Input is relayed only from the granted controller itself: the user of the sending
    // session must be the event's master user, the grant must name that user in the room,
    // and the input must be meant for this session's user.
    bool isRemoteUserInputAllowed(qint64 senderUserId, const client_server_protocol::RemoteUserInputEvent& event) const;
    // An empty set withdraws every grant of the room.
    void setRemoteControlEnabled(qint64 roomId, const FlatSet<qint64>& enabledUserIds);
    void onScreenSharingFinished(qint64 roomId);

    // Rooms or rights in rooms have changed: a grant holds only while the controller is a
    // member of the room and this session's user may share her screen there. What no longer
    // holds is withdrawn at once and logged; the users concerned are told as of a narrowed grant
    // once the event-loop turn's changes are through, each room once however many of its members
    // a turn removes.
    void withdrawLapsedGrants();
    // The same for these controllers only, each looked up in the grants: a change of their
    // rooms or rights that leaves this session's user as she was.
    void withdrawLapsedGrantsOf(const FlatSet<qint64>& controllerUserIds);

    // The session is about to end while still in the pool: every grant is withdrawn.
    void revokeAllGrants();
    // A session of a granted user has been created: it learns the grants that still hold.
    void sendGrantsToUserSession(const QByteArray& userSessionId);

private:
    void withdrawLapsed(const FlatSet<qint64>* controllerUserIds);
    void storeGrant(qint64 roomId, const FlatSet<qint64>& userIds);
    FlatSet<qint64> takeGrant(qint64 roomId);
    // Takes these users out of the room's grant; they and the users left are told later.
    void narrowGrant(qint64 roomId, const FlatSet<qint64>& withdrawnUserIds);
    // Tells what the narrowed grants have become since their users were last told.
    void sendDueNotices();
    // The allower is looked up when sending: -1 once the pool no longer knows this session.
    qint64 allowerUserId() const;
    void sendEnabledUsers(const TcpConnectionList& connections, qint64 roomId, const FlatSet<qint64>& userIds) const;
    void sendWithdrawal(qint64 roomId, const FlatSet<qint64>& userIds) const;

    PelgarServer* const m_server;
    RemoteControlGranteeIndex* const m_granteeIndex;
    const QByteArray m_userSessionId;
    const quint64 m_serial;
    // Ascending room ids; a room without grants has no entry.
    QMap<qint64, FlatSet<qint64>> m_grants;
    // Narrowed grants not yet told, each as its users were last told of it.
    QMap<qint64, FlatSet<qint64>> m_dueNotices;
};
