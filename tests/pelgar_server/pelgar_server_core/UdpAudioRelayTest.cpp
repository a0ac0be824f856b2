// Intercom audio from one session to another through the server's UDP port on 127.0.0.1,
// each datagram encrypted with the key of its session.
#include "ServerTestFixture.h"

#include "AesCrypt.h"
#include "ArgList.h"
#include "AudioFrameEvent.h"
#include "LogCapture.h"
#include "PingRequest.h"
#include "TestPrinters.h"
#include "TransmitAudioFrameCommand.h"
#include "UdpConnection.h"
#include "UdpConnectionPool.h"
#include "UdpDatagramFormat.h"
#include "UdpDatagramProcessor.h"
#include "UdpDatagramProcessorImpl.h"
#include "UdpDatagramProcessorThread.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <atomic>

namespace udp_audio_relay_test {

using namespace server_test;
using client_server_protocol::AudioFrameEvent;
using client_server_protocol::NetworkMessage;
using client_server_protocol::TransmitAudioFrameCommand;
using udp_datagram_processor_impl::UdpDatagramProcessorImpl;

QByteArray audioFrameCommandBytes(const QByteArray& frame)
{
    ArgList args;
    args.appendByteArray(frame);
    const TransmitAudioFrameCommand command = TransmitAudioFrameCommand::fromArgs(args);
    EXPECT_FALSE(command.isNull());
    return command.toByteArray(false);
}

// A client's UDP side: its own socket on 127.0.0.1 and the session it speaks for.
class UdpClient {
public:
    explicit UdpClient(UserSession* session)
        : m_userSessionId(session->userSessionId())
        , m_userSessionIdHash(session->userSessionIdHash())
        , m_key(session->udpCryptKey())
    {
        EXPECT_TRUE(m_socket.bind(QHostAddress::LocalHost, 0));
    }

    void send(const QByteArray& messageBytes, quint16 serverPort)
    {
        AesCrypt crypt;
        const QByteArray ciphertext
            = crypt.encrypt(udp_datagram_format::writePlaintext(m_userSessionId, messageBytes), m_key);
        m_socket.writeDatagram(udp_datagram_format::writeClientDatagram(m_userSessionIdHash, ciphertext),
            QHostAddress::LocalHost, serverPort);
    }

    // Every datagram that has arrived so far, decrypted and read; an unreadable one is a
    // failure of the test.
    QList<AudioFrameEvent> receivedAudioFrames()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket.receiveDatagram();
            AesCrypt crypt;
            udp_datagram_format::Plaintext plaintext;
            if (!udp_datagram_format::readPlaintext(crypt.decrypt(datagram.data(), m_key), &plaintext)) {
                ADD_FAILURE() << "a datagram that does not decrypt with the session's key";
                continue;
            }
            EXPECT_EQ(plaintext.userSessionId, m_userSessionId);
            const std::unique_ptr<NetworkMessage> message(
                NetworkMessage::createFromByteArray(plaintext.networkMessage));
            if (message == nullptr || message->type() != AudioFrameEvent::kType) {
                ADD_FAILURE() << "a datagram that carries no audio frame event";
                continue;
            }
            m_received.append(static_cast<const AudioFrameEvent&>(*message));
        }
        return m_received;
    }

private:
    QUdpSocket m_socket;
    const QByteArray m_userSessionId;
    const QByteArray m_userSessionIdHash;
    const QByteArray m_key;
    QList<AudioFrameEvent> m_received;
};

class UdpAudioRelayTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        addUser(1);
        addUser(2);
        addRoom(10, { 1, 2 });
        startServer();
        m_server->restartTcpUdpListeners();
        m_port = m_server->listenHostPort().port();
        speaker = createSession(1);
        listener = createSession(2);
        speaker->setUserIntercomSummary(UserIntercomSummary(1, {}, { 10 }, {}, {}));
        listener->setUserIntercomSummary(UserIntercomSummary(2, { 10 }, {}, {}, {}));
        ASSERT_TRUE(runUntil([this] { return hasUdpKey(speaker) && hasUdpKey(listener); }));
    }

    // Whether the UDP thread holds the session's current key.
    bool hasUdpKey(UserSession* session)
    {
        const QByteArray key = session->udpCryptKey();
        if (key.isEmpty()) {
            return false;
        }
        bool isThere = false;
        onUdpThread([&](UdpDatagramProcessorImpl* impl) {
            const auto* connection = impl->pool()->findByUserSessionId(session->userSessionId());
            isThere = connection != nullptr && connection->udpCryptKey() == key;
        });
        return isThere;
    }

    bool hasKnownAddress(UserSession* session)
    {
        bool isKnown = false;
        onUdpThread([&](UdpDatagramProcessorImpl* impl) {
            const auto* connection = impl->pool()->findByUserSessionId(session->userSessionId());
            isKnown = connection != nullptr && connection->hasLastSender();
        });
        return isKnown;
    }

    void onUdpThread(const std::function<void(UdpDatagramProcessorImpl*)>& work)
    {
        m_server->udpDatagramProcessor()->processorThread()->runBlocking(work);
    }

    quint16 m_port = 0;
    UserSession* speaker = nullptr;
    UserSession* listener = nullptr;
};

TEST_F(UdpAudioRelayTest, AFrameReachesTheListeningSessionEncryptedWithItsKey)
{
    UdpClient speakerClient(speaker);
    UdpClient listenerClient(listener);
    // A listener is reachable once one of its datagrams has proved its session.
    listenerClient.send(client_server_protocol::PingRequest(1, 2, 3).toByteArray(false), m_port);
    ASSERT_TRUE(runUntil([&] { return hasKnownAddress(listener); }));

    const QByteArray frame = QByteArray::fromHex("0badc0ffee") + QByteArray(200, '\x5a');
    speakerClient.send(audioFrameCommandBytes(frame), m_port);
    ASSERT_TRUE(runUntil([&] { return listenerClient.receivedAudioFrames().size() == 1; }));
    const AudioFrameEvent event = listenerClient.receivedAudioFrames().first();
    EXPECT_EQ(event.senderUserId(), 1);
    qint32 speakerChannel = 0;
    onUdpThread([&](UdpDatagramProcessorImpl* impl) {
        speakerChannel = impl->pool()->findByUserSessionId(speaker->userSessionId())->audioChannelId();
    });
    EXPECT_EQ(event.audioChannelId(), speakerChannel);
    EXPECT_EQ(event.serializedAudioFrame(), frame);

    // An empty frame is carried too.
    speakerClient.send(audioFrameCommandBytes(QByteArray()), m_port);
    ASSERT_TRUE(runUntil([&] { return listenerClient.receivedAudioFrames().size() == 2; }));
    EXPECT_TRUE(listenerClient.receivedAudioFrames().last().serializedAudioFrame().isEmpty());
    runFor(50);
    EXPECT_TRUE(speakerClient.receivedAudioFrames().isEmpty());
}

TEST_F(UdpAudioRelayTest, AnUnknownSenderIsLoggedAndItsFrameDropped)
{
    UdpClient listenerClient(listener);
    listenerClient.send(client_server_protocol::PingRequest(1, 2, 3).toByteArray(false), m_port);
    ASSERT_TRUE(runUntil([&] { return hasKnownAddress(listener); }));
    UdpClient stranger(speaker);
    delete speaker;
    speaker = nullptr;

    LogCapture log;
    stranger.send(audioFrameCommandBytes("frame"), m_port);
    ASSERT_TRUE(
        runUntil([&log] { return log.contains(QStringLiteral("UdpConnection not found by userSessionIdHash")); }));
    runFor(50);
    EXPECT_TRUE(listenerClient.receivedAudioFrames().isEmpty());
}

TEST_F(UdpAudioRelayTest, ACommandOtherThanAudioIsNotRelayed)
{
    UdpClient speakerClient(speaker);
    UdpClient listenerClient(listener);
    listenerClient.send(client_server_protocol::PingRequest(1, 2, 3).toByteArray(false), m_port);
    ASSERT_TRUE(runUntil([&] { return hasKnownAddress(listener); }));
    speakerClient.send(AudioFrameEvent(1, 1, "not a command").toByteArray(false), m_port);
    ASSERT_TRUE(runUntil([&] { return hasKnownAddress(speaker); }));
    runFor(50);
    EXPECT_TRUE(listenerClient.receivedAudioFrames().isEmpty());
}

// Counts the calls queued to the object it filters; lives on that object's thread.
class QueuedCallCounter : public QObject {
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall) {
            ++calls;
        }
        return false;
    }

    std::atomic<int> calls = 0;
};

// A room of many members deleted, and many memberships of one user written, each in one turn of
// the main thread: the UDP side hears of each turn's changes at most twice (the first change at
// once, the rest when the turn ends), not once per membership, and afterwards relays by the new
// membership.
TEST_F(UdpAudioRelayTest, ManyMembershipsChangedInOneTurnReachTheUdpSideOnce)
{
    constexpr int kMembers = 120;
    QList<qint64> crowd { 1, 2 };
    for (int i = 0; i < kMembers; ++i) {
        addUser(100 + i);
        crowd.append(100 + i);
    }
    addRoom(20, crowd);
    for (int i = 0; i < kMembers; ++i) {
        addRoom(200 + i, { 1 });
    }
    QCoreApplication::sendPostedEvents();
    QueuedCallCounter* counter = nullptr;
    onUdpThread([&](UdpDatagramProcessorImpl* impl) {
        counter = new QueuedCallCounter;
        impl->installEventFilter(counter);
    });
    // The sessions' intercom rooms stay as they are: the membership is all the UDP side is told.
    const auto changesHeard = [&](const std::function<void()>& change) {
        const int before = counter->calls;
        change();
        QCoreApplication::sendPostedEvents();
        onUdpThread([](UdpDatagramProcessorImpl*) {});
        // The fence itself is one queued call.
        return counter->calls - before - 1;
    };
    EXPECT_EQ(changesHeard([&] { m_engine->roomEngine()->deleteRoom(20); }), 2);
    EXPECT_EQ(changesHeard([&] {
        for (int i = 0; i < kMembers; ++i) {
            m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
                UserToRoomRelation(2, 200 + i, UserToRoomRelationProperties()));
        }
    }),
        2);
    // A single change is heard once, at once.
    EXPECT_EQ(changesHeard([&] { m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(2, 200); }), 1);

    // The listener now hears the speaker in one of the rooms both joined, and no longer in the
    // deleted one.
    UdpClient speakerClient(speaker);
    UdpClient listenerClient(listener);
    listenerClient.send(client_server_protocol::PingRequest(1, 2, 3).toByteArray(false), m_port);
    ASSERT_TRUE(runUntil([&] { return hasKnownAddress(listener); }));
    speaker->setUserIntercomSummary(UserIntercomSummary(1, {}, { 20 }, {}, {}));
    listener->setUserIntercomSummary(UserIntercomSummary(2, { 20 }, {}, {}, {}));
    speakerClient.send(audioFrameCommandBytes("to the deleted room"), m_port);
    ASSERT_TRUE(runUntil([&] { return hasKnownAddress(speaker); }));
    onUdpThread([](UdpDatagramProcessorImpl*) {});
    speaker->setUserIntercomSummary(UserIntercomSummary(1, {}, { 250 }, {}, {}));
    listener->setUserIntercomSummary(UserIntercomSummary(2, { 250 }, {}, {}, {}));
    speakerClient.send(audioFrameCommandBytes("to a joined room"), m_port);
    ASSERT_TRUE(runUntil([&] { return listenerClient.receivedAudioFrames().size() == 1; }));
    EXPECT_EQ(listenerClient.receivedAudioFrames().first().serializedAudioFrame(), "to a joined room");
    onUdpThread([&](UdpDatagramProcessorImpl* impl) {
        impl->removeEventFilter(counter);
        delete counter;
    });
}

} // namespace udp_audio_relay_test
