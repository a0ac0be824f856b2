// Hostile native clients against the real executable, each kind beside a colleague who asks for a
// user record again and again: floods of pings that read nothing or little, garbage, pipelines that
// read nothing, frames of the largest size at once, a storm of connects closed at once, and an
// honest upload on a slow link. The clients are written from the byte forms and log in as plain
// users first. What is judged is counted, never timed: the colleague's answers while the hostile
// clients are still at it by their own counters, a login, the log's own time stamps, what the
// server took of the pipelines, the answers, and the server's descriptors afterwards.
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "Engine.h"
#include "EventLoopWait.h"
#include "HostileNativeClients.h"
#include "LogCapture.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "UserEngine.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace hostile_native_test {

using namespace raw_protocol;
using hostile_native::Crowd;
using hostile_native::Kind;
using hostile_native::Plan;

constexpr quint16 kUsersByUserIdsRequest = 99;
constexpr quint16 kUsersByUserIdsResponse = 100;
constexpr quint16 kSetAttachmentFileChecksumRequest = 266;
constexpr quint16 kSetAttachmentFileChecksumResponse = 267;
const QString kPassword = QStringLiteral("Secret-1");
constexpr int kWaitMsec = 120000;
constexpr int kColleagueAnswers = 20;
// Connections of a kind, 20 to a user.
constexpr int kHostile = 30;
constexpr int kConnectionsPerUser = 20;
constexpr int kHostileUsers = 2;
constexpr int kPipeliners = 20;
constexpr int kMessagesInRoom = 200;
// What each connection of a flood or of garbage sends at most: far more than the server takes while
// the colleague is answered twenty times, if it serves each connection its share.
constexpr qint64 kFloodQuota = 8 * 1024 * 1024;
constexpr qint64 kGarbageQuota = 4 * 1024 * 1024;
// No attachment has this id: a chunk for it is refused once it has come whole.
constexpr qint64 kNoAttachmentId = 999999999;
// An upload of this size at 40,000 bytes a second takes 150 s.
constexpr qint32 kSlowChunk = 6000000;
constexpr qint64 kSlowLinkBytesPerSecond = 40000;

class HostileNativeClientsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString storageDir = test_support::makeScratchDir(QStringLiteral("hostile-native")) + "/storage";
        prepareServerStorage(storageDir, [&](Engine& engine) { fill(engine); });
        // Debug lines for every request of a flood would be the test's whole work.
        m_server.keepDefaultLogLevel();
        m_port = m_server.startListening(storageDir);
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
        m_colleague = logIn(QStringLiteral("colleague"));
        ASSERT_TRUE(m_colleague);
    }

    // The colleague and a newcomer in no room; the hostile users and the uploader in a room of 200
    // messages; an attachment of the uploader's waiting for its one chunk.
    void fill(Engine& engine)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QStringList names { QStringLiteral("colleague"), QStringLiteral("newcomer"), QStringLiteral("uploader0") };
        for (int i = 0; i < kHostileUsers; ++i) {
            names.append(QStringLiteral("hostile%1").arg(i));
        }
        QList<qint64> members;
        qint64 uploaderId = 0;
        for (const QString& name : std::as_const(names)) {
            const qint64 userId = engine.userEngine()->nextUserId();
            engine.userEngine()->createUser(User(userId, name, User::passwordHashFromPassword(kPassword),
                UserStatus::Active, false, UserProperties(), now, now));
            if (name.startsWith(QLatin1String("hostile")) || name == QLatin1String("uploader0")) {
                members.append(userId);
            }
            if (name == QLatin1String("uploader0")) {
                uploaderId = userId;
            }
        }
        m_roomId = addPublicRoom(engine, QStringLiteral("busy"), members);
        for (int i = 0; i < kMessagesInRoom; ++i) {
            engine.textMessageEngine()->createTextMessageFromFields(members.last(), m_roomId, 0,
                TextMessageType::Regular, TextMarkupType::TextPlain, QString(100, QLatin1Char('m')),
                TextMessageProperties());
        }
        const qint64 withFile = engine.textMessageEngine()->createTextMessageFromFields(uploaderId, m_roomId, 0,
            TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("a file"), TextMessageProperties());
        m_uploadId = engine.attachmentEngine()
                         ->createAttachmentForTextMessage(withFile, QStringLiteral("upload.bin"), kSlowChunk)
                         .attachmentId();
    }

    // A desktop client's handshake and login on a new connection, every wait generous; null when the
    // login is not answered with success.
    std::unique_ptr<Client> logIn(const QString& userName)
    {
        auto client = std::make_unique<Client>(m_port);
        client->send(kHandshakeRequest,
            Items().int32(1).int32(21).string(QStringLiteral("127.0.0.1")).uint16(m_port).int16List({}));
        client->send(
            kLoginRequest, Items().int32(2).string(userName).string(kPassword).int8(1).string(QString()).boolean(true));
        const std::optional<Message> answer = client->waitFor(kLoginResponse, kWaitMsec);
        // The request id, then the status.
        if (!answer || answer->items.size() < 2 || numberItem(*answer, 1) != 0) {
            return nullptr;
        }
        return client;
    }

    Plan planOf(const QList<Kind>& kinds) const
    {
        Plan plan;
        plan.kinds = kinds;
        plan.userPrefix = QStringLiteral("hostile");
        plan.connectionsPerUser = kConnectionsPerUser;
        plan.password = kPassword;
        plan.roomId = m_roomId;
        plan.attachmentId = kNoAttachmentId;
        return plan;
    }

    // The connections of the plan, every one logged in.
    std::unique_ptr<Crowd> loggedIn(const Plan& plan, int count)
    {
        auto crowd = std::make_unique<Crowd>(m_port, plan, count, 2);
        EXPECT_TRUE(runUntil([&] { return crowd->isSettled(); }, kWaitMsec));
        EXPECT_EQ(crowd->loggedIn(), count);
        return crowd;
    }

    // The colleague asks for a user record, each time once the last answer came: how many of
    // kColleagueAnswers answers came while the hostile clients were still at it at each.
    int colleagueAnswersWhile(const std::function<bool()>& isGoingOn)
    {
        for (int answers = 0; answers < kColleagueAnswers; ++answers) {
            m_colleague->send(kUsersByUserIdsRequest, Items().int32(100 + answers).int64List({ 1 }));
            if (!m_colleague->waitFor(kUsersByUserIdsResponse, kWaitMsec) || !isGoingOn()) {
                return answers;
            }
        }
        return kColleagueAnswers;
    }

    // Once the hostile connections have gone, the server holds no more descriptors than before them.
    void expectDescriptorsBack(int before)
    {
        EXPECT_TRUE(runUntil([&] { return m_server.descriptorCount() <= before; }, kWaitMsec))
            << m_server.descriptorCount() << " descriptors, " << before << " before";
    }

    // Lines a client provokes are written at most once a second for each place of the code, however
    // many connections on however many threads provoke them: by the log's own times no two of one
    // place stand less than a tenth of a second apart (the rest of the second is spared for a thread
    // held between its line's pass and its writing).
    void expectOncePerSecond(const QString& line)
    {
        const int gap = smallestGapBetweenLogLines(m_server.output(), line);
        EXPECT_TRUE(gap < 0 || gap >= 100) << line.toStdString() << ": " << gap << " ms apart";
    }

    ServerProcess m_server;
    quint16 m_port = 0;
    qint64 m_roomId = 0;
    qint64 m_uploadId = 0;
    std::unique_ptr<Client> m_colleague;
};

// Half of the connections, at least, still send the rest of what they have to send.
bool isGoingOn(const Crowd& crowd)
{
    return 2 * crowd.pushing() >= crowd.size();
}

TEST_F(HostileNativeClientsEndToEndTest, PingFloodsThatReadNothingOrLittleLeaveTheColleagueAnswered)
{
    const int before = m_server.descriptorCount();
    Plan neverReading = planOf({ Kind::PingFlood });
    neverReading.readBytesPerSecond = 0;
    neverReading.quotaBytes = kFloodQuota;
    Plan slowReading = neverReading;
    slowReading.readBytesPerSecond = 16 * 1024;
    std::unique_ptr<Crowd> deaf = loggedIn(neverReading, kHostile / 2);
    std::unique_ptr<Crowd> slow = loggedIn(slowReading, kHostile / 2);
    deaf->start();
    slow->start();

    EXPECT_EQ(colleagueAnswersWhile([&] { return isGoingOn(*deaf) && isGoingOn(*slow); }), kColleagueAnswers)
        << "taken: " << deaf->taken() + slow->taken();
    EXPECT_EQ(deaf->closedByServer() + slow->closedByServer(), 0);
    deaf.reset();
    slow.reset();
    expectDescriptorsBack(before);
}

TEST_F(HostileNativeClientsEndToEndTest, GarbageLeavesTheColleagueAndANewLoginAnsweredAndIsLoggedOncePerSecond)
{
    const int before = m_server.descriptorCount();
    Plan garbage = planOf({ Kind::UnknownTypeFrames, Kind::WrongChecksumFrames, Kind::JunkBeforePings });
    garbage.quotaBytes = kGarbageQuota;
    std::unique_ptr<Crowd> crowd = loggedIn(garbage, kHostile);
    crowd->start();

    EXPECT_EQ(colleagueAnswersWhile([&] { return isGoingOn(*crowd); }), kColleagueAnswers)
        << "taken: " << crowd->taken();
    const std::unique_ptr<Client> newcomer = logIn(QStringLiteral("newcomer"));
    EXPECT_TRUE(newcomer);
    EXPECT_TRUE(isGoingOn(*crowd)) << "the garbage had all been sent when the login was answered";
    EXPECT_EQ(crowd->closedByServer(), 0);
    crowd.reset();
    const QString output = m_server.output();
    for (const QString& line : { QStringLiteral("Wrong checksum"), QStringLiteral("found at index"),
             QStringLiteral("Cannot create NetworkMessage") }) {
        EXPECT_TRUE(output.contains(line)) << line.toStdString();
        expectOncePerSecond(line);
    }
    expectDescriptorsBack(before);
}

// Each pipeline holds 10,000 requests, every fiftieth a ping; the rest ask for the room's latest
// 200 messages (some 36 KB each) and the users-to-rooms chart in turn. While a connection reads
// nothing, the server reads no further into its pipeline than a few megabytes of answers can wait
// for: a ping is answered once it is read, and by the server's stamps on the answers, those made
// before reading began reach a few hundred requests into each pipeline, not the 10,000.
TEST_F(HostileNativeClientsEndToEndTest, PipelinesThatReadNothingAreTakenNoFurtherThanTheirAnswersCanWait)
{
    constexpr int kRequests = 10000;
    const int before = m_server.descriptorCount();
    Plan pipeline = planOf({ Kind::Pipeline });
    pipeline.readBytesPerSecond = 0;
    pipeline.requests = kRequests;
    pipeline.pingEvery = 50;
    std::unique_ptr<Crowd> crowd = loggedIn(pipeline, kPipeliners);
    crowd->start();

    EXPECT_EQ(colleagueAnswersWhile([&] { return crowd->connected() == crowd->size(); }), kColleagueAnswers);
    crowd->readEverything();
    // What was answered before reading began comes first, then the answers the server makes as it
    // goes on (or, had it answered everything before, just those).
    EXPECT_TRUE(runUntil([&] { return crowd->hasReadWhatWaited(); }, kWaitMsec));
    EXPECT_EQ(crowd->closedByServer(), 0);
    for (int i = 0; i < crowd->size(); ++i) {
        EXPECT_LT(crowd->progress(i).requestsAnsweredBeforeReading.load(), kRequests / 10) << "connection " << i;
    }
    crowd.reset();
    expectDescriptorsBack(before);
}

TEST_F(HostileNativeClientsEndToEndTest, FramesOfTheLargestSizeAtOnceAreEachAnswered)
{
    const int before = m_server.descriptorCount();
    std::unique_ptr<Crowd> crowd = loggedIn(planOf({ Kind::LargestChunk }), kConnectionsPerUser);
    crowd->start();

    EXPECT_EQ(
        colleagueAnswersWhile([&] { return crowd->answeredAfterMs().size() < crowd->size(); }), kColleagueAnswers);
    EXPECT_TRUE(runUntil(
        [&] { return crowd->answeredAfterMs().size() + crowd->closedByServer() == crowd->size(); }, 2 * kWaitMsec));
    EXPECT_EQ(crowd->answeredAfterMs().size(), crowd->size());
    EXPECT_EQ(crowd->closedByServer(), 0);
    crowd.reset();
    expectDescriptorsBack(before);
}

// The storm goes on until the colleague has had his answers and some thousands of connects were
// made, however long either takes.
TEST_F(HostileNativeClientsEndToEndTest, AConnectStormIsLoggedOncePerSecondAndGivesItsDescriptorsBack)
{
    const int before = m_server.descriptorCount();
    hostile_native::ConnectStorm storm(m_port, 2000, std::numeric_limits<int>::max());

    EXPECT_EQ(colleagueAnswersWhile([&] { return !storm.isDone(); }), kColleagueAnswers);
    EXPECT_TRUE(runUntil([&] { return storm.made() + storm.failed() >= 6000; }, kWaitMsec));
    storm.stop();
    ASSERT_TRUE(runUntil([&] { return storm.isDone(); }, kWaitMsec));
    EXPECT_GT(storm.made(), 0);
    expectOncePerSecond(QStringLiteral("Cannot set socket descriptor"));
    expectDescriptorsBack(before);
}

// The largest chunk takes 210 s at 40,000 bytes a second; this one, 150 s: longer than any total
// deadline of a few minutes for a frame would let it.
TEST_F(HostileNativeClientsEndToEndTest, AnUploadOnASlowLinkIsAnsweredAndKeepsItsConnection)
{
    const QByteArray content(kSlowChunk, 'u');
    const std::unique_ptr<Client> uploader = logIn(QStringLiteral("uploader0"));
    ASSERT_TRUE(uploader);
    uploader->send(kSetAttachmentFileChecksumRequest,
        Items().int32(3).int64(m_uploadId).byteArray(QCryptographicHash::hash(content, QCryptographicHash::Sha1)));
    ASSERT_TRUE(uploader->waitFor(kSetAttachmentFileChecksumResponse, kWaitMsec));
    Plan slowLink = planOf({ Kind::LargestChunk });
    slowLink.userPrefix = QStringLiteral("uploader");
    slowLink.attachmentId = m_uploadId;
    slowLink.chunk = content;
    slowLink.sendBytesPerSecond = kSlowLinkBytesPerSecond;
    std::unique_ptr<Crowd> crowd = loggedIn(slowLink, 1);
    crowd->start();

    ASSERT_TRUE(runUntil([&] { return !crowd->answeredAfterMs().isEmpty() || crowd->connected() == 0; },
        int(kSlowChunk / kSlowLinkBytesPerSecond) * 1000 + kWaitMsec));
    EXPECT_EQ(crowd->chunkResults(), QList<int>({ 0 }));
    crowd->ping();
    EXPECT_TRUE(runUntil([&] { return crowd->pingAnswers() > 0 || crowd->connected() == 0; }, kWaitMsec));
    EXPECT_EQ(crowd->pingAnswers(), 1);
    EXPECT_EQ(crowd->closedByServer(), 0);
}

} // namespace hostile_native_test
