// The UDP side: connections and their indexes, who hears a frame, the datagram format, and
// the processor on a real socket on 127.0.0.1.
#include "UdpDatagramProcessor.h"
#include "AesCrypt.h"
#include "ArgList.h"
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "PingRequest.h"
#include "UdpConnection.h"
#include "UdpConnectionPool.h"
#include "UdpDatagramDispatcher.h"
#include "UdpDatagramFormat.h"
#include "UdpDatagramProcessorImpl.h"
#include "UdpDatagramProcessorThread.h"
#include "UdpReplayGuard.h"
#include "UserIntercomSummary.h"
#include "UserSessionIdHash.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <utility>

namespace udp_datagram_processor_test {

using namespace udp_datagram_processor_impl;

// Thirty-two copies of one letter make a session id, so a test names a session by a single
// character, and two sessions differ whenever their letters do.
QByteArray sessionId(char fill)
{
    return QByteArray(32, fill);
}

// Derived with the protocol's own hash function, so the hash under which a connection is
// registered matches the one that `clientDatagram` puts in front of the ciphertext.
QByteArray hashOf(char fill)
{
    return client_server_protocol::userSessionIdHash(sessionId(fill));
}

// A client's datagram whose plaintext names the session and carries the message bytes.
QByteArray clientDatagram(char fill, const QByteArray& key, const QByteArray& plaintextSessionId)
{
    // `fill` chooses the hash sent in the clear and `plaintextSessionId` the id inside the
    // encryption. Keeping them apart lets a test send a datagram whose two halves disagree. Two
    // calls with the same arguments still give different datagrams, because each encryption uses
    // its own initialisation vector; the replay tests depend on that.
    AesCrypt crypt;
    const QByteArray plaintext = udp_datagram_format::writePlaintext(
        plaintextSessionId, client_server_protocol::PingRequest(1, 2, 3).toByteArray(false));
    return udp_datagram_format::writeClientDatagram(hashOf(fill), crypt.encrypt(plaintext, key));
}

// Drives the processor directly on the test's own thread, without a socket: datagrams are built in
// memory and handed to `processDatagram`, and the results are read from the pool, the dispatcher
// and the log.
class UdpProcessorTest : public ::testing::Test {
protected:
    UdpDatagramProcessorImpl impl;
    // Initialised from `impl`, so it has to stay declared after it: members are initialised in
    // declaration order.
    UdpConnectionPool* pool = impl.pool();

    // Creation hands back nothing here, so the connection is looked up again by its session id.
    UdpConnection* add(qint64 userId, char fill)
    {
        pool->createUdpConnection(userId, sessionId(fill), hashOf(fill));
        return pool->findByUserSessionId(sessionId(fill));
    }

    // Replaces the whole membership, not just the users listed: a user left out of a later call is
    // in no room from then on.
    void setMembers(const QList<QPair<qint64, qint64>>& userAndRoomIds)
    {
        UserToRoomRelationSet relations;
        for (const auto& [userId, roomId] : userAndRoomIds) {
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
        impl.dispatcher()->setUserToRoomRelations(relations);
    }

    // Sets what the session listens to and what it speaks to; room membership is separate and
    // comes from `setMembers`. Both sets are replaced on each call.
    static void setRooms(UdpConnection* connection, const FlatSet<qint64>& receiveFrom, const FlatSet<qint64>& streamTo)
    {
        connection->setUserIntercomSummary(UserIntercomSummary(connection->userId(), receiveFrom, streamTo, {}, {}));
    }

    // The sender port is the tests' marker: each datagram gets its own, so `lastSenderPort` tells
    // which one was the last to move the session's address.
    static QNetworkDatagram from(const QByteArray& data, quint16 senderPort)
    {
        QNetworkDatagram datagram(data, QHostAddress::LocalHost, 5000);
        datagram.setSender(QHostAddress::LocalHost, senderPort);
        return datagram;
    }
};

TEST_F(UdpProcessorTest, AudioChannelIdsGrowByOneAndAreNeverReused)
{
    const qint32 first = add(1, 'a')->audioChannelId();
    pool->deleteUdpConnectionByUserSessionId(sessionId('a'));
    // Same user and same session id as the deleted connection, yet the next number is given out,
    // so an id that belonged to a closed session cannot point at its successor.
    EXPECT_EQ(add(1, 'a')->audioChannelId(), first + 1);
    EXPECT_EQ(add(2, 'b')->audioChannelId(), first + 2);
}

TEST_F(UdpProcessorTest, AConnectionIsInEveryIndexOrInNone)
{
    UdpConnection* connection = add(1, 'a');
    EXPECT_EQ(pool->findByUserSessionIdHash(hashOf('a')), connection);
    EXPECT_EQ(pool->udpConnectionsByUserId(1), QList<UdpConnection*> { connection });
    EXPECT_EQ(connection->userIntercomSummary(), UserIntercomSummary(1, {}, {}, {}, {}));
    LogCapture log;
    // Only the session id collides here; the user and the hash are new. The creation must be
    // refused as a whole, which leaves the count at 1.
    pool->createUdpConnection(2, sessionId('a'), hashOf('b'));
    EXPECT_TRUE(log.contains(QStringLiteral("This UdpConnectionPool contains UdpConnection with given userSessionId")));
    EXPECT_EQ(pool->count(), 1);
    pool->deleteUdpConnectionByUserSessionId(sessionId('a'));
    EXPECT_EQ(pool->findByUserSessionIdHash(hashOf('a')), nullptr);
    EXPECT_TRUE(pool->udpConnectionsByUserId(1).isEmpty());
    // Deleting a session that is already gone is logged and otherwise harmless.
    pool->deleteUdpConnectionByUserSessionId(sessionId('a'));
    EXPECT_TRUE(log.contains(QStringLiteral("UdpConnection not found by userSessionId")));
}

// A recipient must pass three conditions: the sender speaks to the room, the recipient is a member
// of it, and the recipient listens to it. Each connection below fails at most one of them, so a
// wrong result points at the condition that broke.
TEST_F(UdpProcessorTest, FramesGoToMemberSessionsThatListenToARoomTheSenderSpeaksTo)
{
    setMembers({ { 1, 5 }, { 2, 5 }, { 3, 6 }, { 4, 5 } });
    UdpConnection* sender = add(1, 's');
    // A second session of the sender's own user. It hears the frame, since only the sending
    // session is left out, not the whole user.
    UdpConnection* ownOther = add(1, 'o');
    UdpConnection* member = add(2, 'm');
    UdpConnection* stranger = add(3, 'x');
    UdpConnection* deaf = add(4, 'd');
    setRooms(sender, { 5 }, { 5 });
    setRooms(ownOther, { 5 }, {});
    setRooms(member, { 5, 9 }, {});
    // Listens to room 5, but user 3 is a member of room 6 only, so listening alone is not enough.
    setRooms(stranger, { 5 }, {});
    // The reverse case: user 4 is a member of room 5 but listens only to room 6.
    setRooms(deaf, { 6 }, {});
    const QList<UdpConnection*> withoutEcho = impl.dispatcher()->recipients(sender);
    EXPECT_EQ(
        QSet<UdpConnection*>(withoutEcho.begin(), withoutEcho.end()), (QSet<UdpConnection*> { ownOther, member }));
    // The set above would hide a connection listed twice, which would get each frame twice; the
    // size of the list rules that out.
    EXPECT_EQ(withoutEcho.size(), 2);
    sender->setVoiceEchoEnabled(true);
    EXPECT_TRUE(impl.dispatcher()->recipients(sender).contains(sender));
    // Echo is still on, but the sender no longer listens to room 5, so it doesn't hear itself:
    // echo lifts the exclusion of the sender and leaves the listening condition in force.
    setRooms(sender, { 7 }, { 5 });
    EXPECT_FALSE(impl.dispatcher()->recipients(sender).contains(sender));
    // A sender that has left the room reaches nobody there, whatever its summary still says.
    setMembers({ { 2, 5 }, { 4, 5 } });
    EXPECT_TRUE(impl.dispatcher()->recipients(sender).isEmpty());
}

// The rooms of some users replace theirs alone: one who left a room reaches nobody there, one
// who joined is heard, and the others keep their membership.
TEST_F(UdpProcessorTest, TheRoomsOfSomeUsersChangeTheirMembershipAlone)
{
    setMembers({ { 1, 5 }, { 2, 5 }, { 2, 6 }, { 3, 6 } });
    UdpConnection* first = add(1, 'a');
    UdpConnection* second = add(2, 'b');
    UdpConnection* third = add(3, 'c');
    UdpConnection* fourth = add(4, 'd');
    for (UdpConnection* connection : { first, second, third, fourth }) {
        // Everybody listens and speaks to both rooms, so differences in who hears whom can come
        // only from membership.
        setRooms(connection, { 5, 6 }, { 5, 6 });
    }
    const auto heard = [this](UdpConnection* sender) {
        const QList<UdpConnection*> recipients = impl.dispatcher()->recipients(sender);
        return QSet<UdpConnection*>(recipients.begin(), recipients.end());
    };
    // User 2 shares room 5 with user 1 and room 6 with user 3. User 4 is in no room yet and hears
    // nothing.
    EXPECT_EQ(heard(second), (QSet<UdpConnection*> { first, third }));

    // User 2 keeps only room 6 and user 4 enters room 5. Users 1 and 3 are not named and must stay
    // in rooms 5 and 6, which the next three checks read from both sides.
    impl.dispatcher()->setRoomsOfUsers({ { 2, FlatSet<qint64> { 6 } }, { 4, FlatSet<qint64> { 5 } } });
    EXPECT_EQ(heard(second), (QSet<UdpConnection*> { third }));
    EXPECT_EQ(heard(fourth), (QSet<UdpConnection*> { first }));
    EXPECT_EQ(heard(first), (QSet<UdpConnection*> { fourth }));

    // An empty set takes the user out of every room, which differs from not naming the user at
    // all. User 2 is then alone in room 6.
    impl.dispatcher()->setRoomsOfUsers({ { 3, FlatSet<qint64>() } });
    EXPECT_TRUE(heard(second).isEmpty());
    EXPECT_TRUE(heard(third).isEmpty());
}

TEST(UdpDatagramFormatTest, AClientDatagramIsTwoByteArrayItems)
{
    const QByteArray hash(16, '\x11');
    const QByteArray bytes = udp_datagram_format::writeClientDatagram(hash, "abc");
    // Each item is a type byte, a four-byte length with the low byte first, and the data: 10000000
    // is 16 for the hash, 03000000 is 3 for "abc". The whole is 21 + 8 = 29 bytes.
    EXPECT_EQ(bytes, QByteArray::fromHex("1810000000") + hash + QByteArray::fromHex("1803000000") + "abc");
    udp_datagram_format::ClientDatagram read;
    // Bytes after the second item are tolerated and don't end up in the ciphertext.
    ASSERT_TRUE(udp_datagram_format::readClientDatagram(bytes + QByteArray::fromHex("0201"), &read));
    EXPECT_EQ(read.userSessionIdHash, hash);
    EXPECT_TRUE(read.hasCiphertext);
    EXPECT_EQ(read.ciphertext, "abc");
    // The first 21 bytes are exactly the hash item (1 + 4 + 16), which is a valid datagram without
    // ciphertext. `read` still holds the earlier result, so the reader has to clear the flag
    // itself.
    ASSERT_TRUE(udp_datagram_format::readClientDatagram(bytes.left(21), &read));
    EXPECT_FALSE(read.hasCiphertext);
    EXPECT_FALSE(udp_datagram_format::readClientDatagram(QByteArray::fromHex("0201"), &read));
    // Ten bytes hold the header and only 5 of the 16 promised hash bytes, so a length that runs
    // past the end is refused.
    EXPECT_FALSE(udp_datagram_format::readClientDatagram(bytes.left(10), &read));
}

// Junk from anybody: the first datagram is logged, the rest at most once a second, each
// later line counting the ones held back.
TEST_F(UdpProcessorTest, AnUnknownSessionIsLoggedAtMostOnceASecond)
{
    LogCapture log;
    const QNetworkDatagram junk = from(clientDatagram('z', AesCrypt::generateRandomKey(), sessionId('z')), 7000);
    QElapsedTimer elapsed;
    elapsed.start();
    const int count = 10000;
    for (int i = 0; i < count; ++i) {
        impl.processDatagram(junk);
    }
    const qint64 seconds = elapsed.elapsed() / 1000;
    const QStringList lines
        = log.texts(QtCriticalMsg).filter(QStringLiteral("UdpConnection not found by userSessionIdHash"));
    ASSERT_FALSE(lines.isEmpty());
    // Compared in full, not by a part: the first line carries no count, as nothing has been held
    // back yet.
    EXPECT_EQ(lines.first(), QStringLiteral("UdpConnection not found by userSessionIdHash"));
    // The bound follows the time the loop really took, so a slow machine doesn't fail the test. A
    // loop of 0.4 s allows 2 lines, one of 2.3 s allows 4.
    EXPECT_LE(lines.size(), seconds + 2);
}

TEST_F(UdpProcessorTest, OnlyADatagramThatProvesItsSessionMovesTheSessionsAddress)
{
    UdpConnection* connection = add(1, 'a');
    const QByteArray key = AesCrypt::generateRandomKey();
    connection->setUdpCryptKey(key);
    LogCapture log;
    // Four datagrams carry the hash of a real session and must all fail: encrypted with another
    // key, encrypted with the right key but naming session b inside, not decryptable, and a bare
    // hash without the item framing.
    impl.processDatagram(from(clientDatagram('a', AesCrypt::generateRandomKey(), sessionId('a')), 7001));
    impl.processDatagram(from(clientDatagram('a', key, sessionId('b')), 7002));
    impl.processDatagram(from(udp_datagram_format::writeClientDatagram(hashOf('a'), "garbage after the hash"), 7003));
    impl.processDatagram(from(hashOf('a'), 7004));
    EXPECT_FALSE(connection->hasLastSender());
    // Hash, key and inner session id agree, so this sender's address is taken.
    impl.processDatagram(from(clientDatagram('a', key, sessionId('a')), 7005));
    EXPECT_EQ(connection->lastSenderAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(connection->lastSenderPort(), 7005);
}

TEST_F(UdpProcessorTest, ACopyOfAnAcceptedDatagramDoesNotMoveTheSessionsAddress)
{
    UdpConnection* connection = add(1, 'a');
    const QByteArray key = AesCrypt::generateRandomKey();
    connection->setUdpCryptKey(key);
    const QByteArray original = clientDatagram('a', key, sessionId('a'));
    impl.processDatagram(from(original, 7001));
    LogCapture log;
    impl.processDatagram(from(original, 7002));
    EXPECT_EQ(connection->lastSenderPort(), 7001);
    EXPECT_TRUE(log.contains(QStringLiteral("A copy of an earlier UDP datagram of a session of user 1 dropped")));
    // The same content encrypted anew has another vector, so it is no copy and the address moves.
    impl.processDatagram(from(clientDatagram('a', key, sessionId('a')), 7003));
    EXPECT_EQ(connection->lastSenderPort(), 7003);
    // The first datagram is still recognised after a newer one was accepted: the record holds more
    // than the latest vector.
    impl.processDatagram(from(original, 7004));
    EXPECT_EQ(connection->lastSenderPort(), 7003);
}

// Distinct initialisation vectors, counted in their second half.
QByteArray countedVector(int i)
{
    // Eight fixed bytes and eight padded digits make the 16 bytes of a vector: 100 ends in
    // "00000100". Numbers of more than eight digits would make it longer.
    return QByteArray(8, '\x7f') + QByteArray::number(i).rightJustified(8, '0');
}

TEST(UdpReplayGuardTest, AVectorIsAcceptedOnceUntilTheBoundAndNothingNewAfter)
{
    using Verdict = UdpReplayGuard::Verdict;
    UdpReplayGuard guard;
    const QByteArray first = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray zero(16, '\0');
    EXPECT_EQ(guard.accept(first), Verdict::Fresh);
    EXPECT_EQ(guard.accept(first), Verdict::Copy);
    // A client that counts in the second half still sends distinct vectors; a fingerprint of 0 is
    // remembered like any other.
    QByteArray counted = first;
    // Only the last byte changes, from 0f to 10; the first half is the same as in `first`.
    counted[15] = '\x10';
    EXPECT_EQ(guard.accept(counted), Verdict::Fresh);
    EXPECT_EQ(guard.accept(zero), Verdict::Fresh);
    EXPECT_EQ(guard.accept(zero), Verdict::Copy);
    // However many come after it, the first is still known, up to the bound.
    for (int i = guard.count(); i < UdpReplayGuard::kMaxRememberedVectors; ++i) {
        ASSERT_EQ(guard.accept(countedVector(i)), Verdict::Fresh) << i;
    }
    // A full record still tells a copy from a new vector, so the lookup has to come ahead of the
    // check for the bound.
    EXPECT_EQ(guard.accept(first), Verdict::Copy);
    EXPECT_EQ(guard.accept(countedVector(100)), Verdict::Copy);
    // -1 gives "000000-1", a vector the loop never made. It is turned away without being stored,
    // as the count below shows.
    EXPECT_EQ(guard.accept(countedVector(-1)), Verdict::Full);
    EXPECT_EQ(guard.count(), UdpReplayGuard::kMaxRememberedVectors);
}

// Near the bound the session's key is asked to be renewed, once, and at the bound fresh
// datagrams wait for it; the new key starts the record afresh.
TEST_F(UdpProcessorTest, ASessionNearTheBoundOfItsReplayRecordHasItsKeyRenewed)
{
    UdpConnection* connection = add(1, 'a');
    QByteArray key = AesCrypt::generateRandomKey();
    connection->setUdpCryptKey(key);
    QByteArrayList asked;
    // `asked` is held by reference and the fixture's `impl` outlives it, so no datagram may be
    // processed after this body ends.
    impl.setKeyRenewalRequester([&asked](const QByteArray& userSessionId) { asked.append(userSessionId); });
    LogCapture log;
    const QByteArray early = clientDatagram('a', key, sessionId('a'));
    impl.processDatagram(from(early, 7001));
    // Accepted under the key as if they had come, without the cost of making each datagram.
    for (int i = 1; i < UdpReplayGuard::kKeyRenewalThreshold - 1; ++i) {
        ASSERT_TRUE(connection->acceptFresh(countedVector(i)) == UdpReplayGuard::Verdict::Fresh) << i;
    }
    // `early` and the loop's vectors come to one less than the threshold: with a threshold of 10,
    // 1 + 8 = 9. The next datagram is the one that reaches it.
    EXPECT_TRUE(asked.isEmpty());
    impl.processDatagram(from(clientDatagram('a', key, sessionId('a')), 7002));
    EXPECT_EQ(connection->lastSenderPort(), 7002);
    EXPECT_EQ(asked, QByteArrayList { sessionId('a') });
    EXPECT_TRUE(log.contains(QStringLiteral("The UDP key of a session of user 1 is renewed early")));
    // Fills the record from the threshold exactly to its bound. The numbers continue above those
    // of the first loop, so no vector repeats.
    for (int i = UdpReplayGuard::kKeyRenewalThreshold; i < UdpReplayGuard::kMaxRememberedVectors; ++i) {
        ASSERT_TRUE(connection->acceptFresh(countedVector(i)) == UdpReplayGuard::Verdict::Fresh) << i;
    }
    // One fresh datagram and one copy arrive at a full record. Neither moves the address, and
    // neither asks for the key a second time.
    impl.processDatagram(from(clientDatagram('a', key, sessionId('a')), 7003));
    impl.processDatagram(from(early, 7004));
    EXPECT_EQ(connection->lastSenderPort(), 7002);
    EXPECT_TRUE(log.contains(QStringLiteral("A UDP datagram of a session of user 1 dropped: its key awaits renewal")));
    EXPECT_EQ(asked.size(), 1);

    key = AesCrypt::generateRandomKey();
    connection->setUdpCryptKey(key);
    impl.processDatagram(from(clientDatagram('a', key, sessionId('a')), 7005));
    EXPECT_EQ(connection->lastSenderPort(), 7005);
    // The record restarted with the new key, so its count is far below the threshold and no
    // further request is made.
    EXPECT_EQ(asked.size(), 1);
}

// The facade with its thread and a real socket.
TEST(UdpDatagramProcessorFacadeTest, DatagramsOnTheBoundPortReachTheUdpThread)
{
    UdpDatagramProcessor processor(nullptr);
    // Port 0 lets the system choose a free port, so the test cannot collide with a server already
    // running.
    processor.restartUdpListener(QHostAddress::AnyIPv4, 0);
    quint16 port = 0;
    // The socket belongs to the processor's thread, so its port is read there. The call returns
    // only after the lambda has run, which makes the captured reference valid and `port` ready to
    // use.
    processor.processorThread()->runBlocking([&port](UdpDatagramProcessorImpl* impl) { port = impl->localPort(); });
    ASSERT_NE(port, 0);
    processor.createUdpConnection(1, sessionId('a'), hashOf('a'));
    LogCapture log;
    QUdpSocket client;
    // Session q was never created, so the log line about an unknown session is the visible proof
    // that the datagram went through the socket to the processor.
    client.writeDatagram(
        clientDatagram('q', AesCrypt::generateRandomKey(), sessionId('q')), QHostAddress::LocalHost, port);
    EXPECT_TRUE(
        runUntil([&log] { return log.contains(QStringLiteral("UdpConnection not found by userSessionIdHash")); }));
    int connections = 0;
    processor.processorThread()->runBlocking(
        [&connections](UdpDatagramProcessorImpl* impl) { connections = int(impl->pool()->count()); });
    // Session a is there, and the datagram of the unknown session created no connection.
    EXPECT_EQ(connections, 1);
}

// The same code as a TCP port that cannot be had: to an operator both are the listen port.
TEST(UdpDatagramProcessorFacadeTest, APortThatCannotBeBoundEndsTheEventLoopWithCode255)
{
    QUdpSocket blocker;
    // Bound without address sharing, so a later bind to this port fails instead of sharing it.
    ASSERT_TRUE(blocker.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress));
    {
        // This capture ends with its block, so the message of the probe cannot satisfy the check
        // on the second capture at the end of the test.
        LogCapture log;
        EXPECT_FALSE(UdpDatagramProcessor::canBindUdpPort(QHostAddress::AnyIPv4, blocker.localPort()));
        EXPECT_EQ(log.texts(QtCriticalMsg),
            QStringList { QStringLiteral("Failed to bind UDP socket to port: %1").arg(blocker.localPort()) });
    }
    UdpDatagramProcessor processor(nullptr);
    LogCapture log;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the failed bind doesn't end the loop, the test fails with 99 after a minute instead of
    // hanging.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(60000);
    QTimer start;
    start.setSingleShot(true);
    // Started from a timer so that it runs inside `exec`: `QCoreApplication::exit` does nothing
    // while no event loop is running, and the code 255 would be lost.
    QObject::connect(
        &start, &QTimer::timeout, [&] { processor.restartUdpListener(QHostAddress::AnyIPv4, blocker.localPort()); });
    start.start(0);
    EXPECT_EQ(QCoreApplication::exec(), 255);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to bind UDP socket to port: %1").arg(blocker.localPort())));
}

TEST(UdpDatagramProcessorFacadeTest, AFreePortCanBeBoundAgainAfterTheProbe)
{
    quint16 port = 0;
    {
        QUdpSocket finder;
        ASSERT_TRUE(finder.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress));
        // The port is noted before `finder` closes at the end of the block, which frees it for the
        // probe.
        port = finder.localPort();
    }
    ASSERT_TRUE(UdpDatagramProcessor::canBindUdpPort(QHostAddress::AnyIPv4, port));
    QUdpSocket exclusive;
    // An exclusive bind succeeds only if the probe has let go of its own socket.
    EXPECT_TRUE(exclusive.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress));
}

// A server kept to one address keeps its UDP port to it: the port stays free on the others,
// and only 0.0.0.0 takes it on every one.
TEST(UdpDatagramProcessorFacadeTest, TheRelayBindsTheListenAddressOnly)
{
    const QHostAddress other(QStringLiteral("127.0.0.2"));
    // The flag says whether the second loopback address should still be free: yes when the
    // processor listens on the first one alone, no when it listens on the wildcard address.
    for (const auto& [listen, isOtherFree] : { std::pair { QHostAddress(QStringLiteral("127.0.0.1")), true },
             std::pair { QHostAddress(QHostAddress::AnyIPv4), false } }) {
        SCOPED_TRACE(listen.toString().toStdString());
        UdpDatagramProcessor processor(nullptr);
        processor.restartUdpListener(listen, 0);
        quint16 port = 0;
        processor.processorThread()->runBlocking([&port](UdpDatagramProcessorImpl* impl) { port = impl->localPort(); });
        ASSERT_NE(port, 0);
        QUdpSocket elsewhere;
        EXPECT_EQ(elsewhere.bind(other, port, QAbstractSocket::DontShareAddress), isOtherFree);
        QUdpSocket same;
        // Taken in both cases. This shows that the processor really holds the port, so a free port
        // on the other address cannot come from a listener that never started.
        EXPECT_FALSE(same.bind(QHostAddress(QStringLiteral("127.0.0.1")), port, QAbstractSocket::DontShareAddress));
    }
}

} // namespace udp_datagram_processor_test
