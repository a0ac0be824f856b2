#pragma once

#include "FlatSet.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <functional>

class UserIntercomSummary;
class UserToRoomRelationSet;

namespace udp_datagram_processor_impl {
class UdpDatagramProcessorThread;
}

// The main thread's face of the intercom audio relay, whose socket and session copies live
// on a thread of their own. Every operation is queued there with copies of its arguments and
// returns at once; the operations take effect in the order they were called.
class UdpDatagramProcessor : public QObject {
public:
    explicit UdpDatagramProcessor(QObject* parent);
    ~UdpDatagramProcessor() override;

    void createUdpConnection(qint64 userId, const QByteArray& userSessionId, const QByteArray& userSessionIdHash);
    void deleteUdpConnectionByUserSessionId(const QByteArray& userSessionId);
    void setVoiceEchoEnabled(const QByteArray& userSessionId, bool isVoiceEchoEnabled);
    void setUdpCryptKey(const QByteArray& userSessionId, const QByteArray& udpCryptKey);
    // Called on this object's thread when a session's key is to be renewed early (it has carried
    // as many datagrams as the replay check remembers); the new key comes back by setUdpCryptKey.
    void setKeyRenewalHandler(std::function<void(const QByteArray& userSessionId)> handler);
    void setUserIntercomSummary(const QByteArray& userSessionId, const UserIntercomSummary& summary);
    void setUserToRoomRelations(const UserToRoomRelationSet& relations);
    // The rooms of the users named, each user's whole membership; the others' stays as it is.
    void setRoomsOfUsers(const QHash<qint64, FlatSet<qint64>>& roomIdsByUserId);
    // Closes the socket and binds it again to the port on the listen address (every address
    // for 0.0.0.0).
    void restartUdpListener(const QHostAddress& address, quint16 port);
    // Whether the relay could bind the port now: binds it as the relay does and lets it go,
    // logging what a failed bind logs.
    static bool canBindUdpPort(const QHostAddress& address, quint16 port);

    udp_datagram_processor_impl::UdpDatagramProcessorThread* processorThread() const { return m_thread; }

private:
    udp_datagram_processor_impl::UdpDatagramProcessorThread* m_thread;
    std::function<void(const QByteArray& userSessionId)> m_keyRenewalHandler;
};
