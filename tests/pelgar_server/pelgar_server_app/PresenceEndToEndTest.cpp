// Presence events of logins, logouts and lost connections as the other clients receive them from
// the real server, read by clients written from the byte forms.
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QDateTime>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

using raw_protocol::Items;
using raw_protocol::kItemByteArray;
using raw_protocol::LoggedInClient;
using raw_protocol::Message;

constexpr quint16 kPresenceStatusChangedEvent = 16;
constexpr quint8 kOffline = 1;
constexpr quint8 kAvailable = 2;
constexpr quint8 kAway = 3;

const QString kPassword = QStringLiteral("Secret-1");

// The accounts by name: an administrator outside every room, an outsider, and the members of the
// rooms (a name in several rooms is one user), written before the server first opens the database.
QHash<QString, qint64> prepareStorage(const QString& storageDir, const QList<QStringList>& rooms)
{
    QHash<QString, qint64> userIds;
    prepareServerStorage(storageDir, [&](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString hash = User::passwordHashFromPassword(kPassword);
        const auto create = [&](const QString& userName, bool isAdmin) {
            const qint64 userId = engine.userEngine()->nextUserId();
            engine.userEngine()->createUser(
                User(userId, userName, hash, UserStatus::Active, isAdmin, UserProperties(), now, now));
            userIds.insert(userName, userId);
            return userId;
        };
        create(QStringLiteral("admin"), true);
        create(QStringLiteral("outsider"), false);
        for (const QStringList& members : rooms) {
            const qint64 roomId = engine.roomEngine()->nextRoomId();
            UserToRoomRelationSet relations;
            for (const QString& member : members) {
                const qint64 userId = userIds.contains(member) ? userIds.value(member) : create(member, false);
                relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
            }
            engine.roomEngine()->createRoom(
                Room(roomId, RoomType::Public, QStringLiteral("hall %1").arg(roomId), RoomProperties(), now, now),
                relations);
        }
    });
    return userIds;
}

// The body of a presence event that tells one user's status: one ByteArray item of one record,
// the id (8 bytes, little-endian) and the status byte.
QByteArray presenceRecord(qint64 userId, quint8 status)
{
    QByteArray record(9, '\0');
    qToLittleEndian<qint64>(userId, record.data());
    record[8] = char(status);
    return record;
}

// The records of the next presence event, or a marker text when none came or it is of another form.
QByteArray nextPresence(LoggedInClient& client)
{
    const std::optional<Message> event = client.expect(kPresenceStatusChangedEvent);
    if (!event) {
        return QByteArrayLiteral("<none>");
    }
    if (raw_protocol::itemTypes(*event) != QList<int>({ kItemByteArray })) {
        return QByteArrayLiteral("<other layout>");
    }
    return raw_protocol::byteArrayItem(*event, 0);
}

// The records of the next presence event, which may tell several users: whole 9-byte records in
// ascending id order, each id once; none when no event came or it is of another form.
QList<QByteArray> nextPresenceRecords(LoggedInClient& client)
{
    const QByteArray body = nextPresence(client);
    if (body.isEmpty() || body.size() % 9 != 0) {
        ADD_FAILURE() << "presence event body: " << body.toHex().toStdString();
        return {};
    }
    QList<QByteArray> records;
    for (qsizetype at = 0; at < body.size(); at += 9) {
        const QByteArray record = body.mid(at, 9);
        if (!records.isEmpty()
            && qFromLittleEndian<qint64>(record.constData()) <= qFromLittleEndian<qint64>(records.last().constData())) {
            ADD_FAILURE() << "ids not ascending: " << body.toHex().toStdString();
            return {};
        }
        records.append(record);
    }
    return records;
}

QStringList members(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names.append(QStringLiteral("member%1").arg(i));
    }
    return names;
}

class PresenceEndToEndTest : public ::testing::Test {
protected:
    void start(int memberCount) { start(QList<QStringList> { members(memberCount) }); }
    void start(const QList<QStringList>& rooms)
    {
        const QString storageDir = test_support::makeScratchDir(QStringLiteral("presence")) + "/storage";
        m_ids = prepareStorage(storageDir, rooms);
        m_port = m_server.startListening(storageDir);
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
    }
    std::unique_ptr<LoggedInClient> logIn(const QString& userName)
    {
        auto client = std::make_unique<LoggedInClient>(m_port, userName, kPassword);
        EXPECT_EQ(client->userId(), m_ids.value(userName)) << userName.toStdString();
        return client;
    }
    qint64 id(const QString& userName) const { return m_ids.value(userName); }

    ServerProcess m_server;
    quint16 m_port = 0;
    QHash<QString, qint64> m_ids;
};

// Each login, logout and lost connection is told in an event of its own, in the order they
// happened: to the roommates (the user's own connection too) and to the administrators, who hear
// of every user, and to nobody else.
TEST_F(PresenceEndToEndTest, LoginsLogoutsAndLostConnectionsReachRoommatesAndAdministratorsInOrder)
{
    start(5);
    ASSERT_NE(m_port, 0);
    const std::unique_ptr<LoggedInClient> admin = logIn("admin");
    EXPECT_EQ(nextPresence(*admin), presenceRecord(id("admin"), kAvailable));
    const std::unique_ptr<LoggedInClient> observer = logIn("member0");
    const std::unique_ptr<LoggedInClient> outsider = logIn("outsider");
    std::vector<std::unique_ptr<LoggedInClient>> others;
    for (const char* name : { "member1", "member2", "member3", "member4" }) {
        others.push_back(logIn(name));
    }

    // Logged out, and gone without a word.
    others.at(0)->send(raw_protocol::kLogoutRequest, others.at(0)->request());
    ASSERT_TRUE(others.at(0)->expect(raw_protocol::kLogoutResponse));
    EXPECT_EQ(nextPresence(*observer), presenceRecord(id("member0"), kAvailable));
    for (const char* name : { "member1", "member2", "member3", "member4" }) {
        EXPECT_EQ(nextPresence(*observer), presenceRecord(id(name), kAvailable)) << name;
    }
    EXPECT_EQ(nextPresence(*observer), presenceRecord(id("member1"), kOffline));
    // A lost connection leaves its session for a moment: away, then offline.
    others.at(1).reset();
    EXPECT_EQ(nextPresence(*observer), presenceRecord(id("member2"), kAway));
    EXPECT_EQ(nextPresence(*observer), presenceRecord(id("member2"), kOffline));

    for (const char* name : { "member0", "outsider", "member1", "member2", "member3", "member4" }) {
        EXPECT_EQ(nextPresence(*admin), presenceRecord(id(name), kAvailable)) << name;
    }
    EXPECT_EQ(nextPresence(*admin), presenceRecord(id("member1"), kOffline));
    EXPECT_EQ(nextPresence(*admin), presenceRecord(id("member2"), kAway));
    EXPECT_EQ(nextPresence(*admin), presenceRecord(id("member2"), kOffline));

    ASSERT_TRUE(raw_protocol::fence(outsider->connection(), 900));
    ASSERT_TRUE(raw_protocol::fence(admin->connection(), 900));
    EXPECT_FALSE(outsider->hasReceived(kPresenceStatusChangedEvent));
    EXPECT_FALSE(admin->hasReceived(kPresenceStatusChangedEvent));
}

// Many connections lost at once: every member's going is told once, the server gives their
// descriptors back, and it answers as before.
TEST_F(PresenceEndToEndTest, ManyConnectionsAbortedAtOnceAreToldAndGiveTheirDescriptorsBack)
{
    constexpr int kLeaving = 60;
    start(kLeaving + 1);
    ASSERT_NE(m_port, 0);
    const std::unique_ptr<LoggedInClient> observer = logIn("member0");
    EXPECT_EQ(nextPresence(*observer), presenceRecord(id("member0"), kAvailable));
    ASSERT_TRUE(raw_protocol::fence(observer->connection(), 1000));
    const int descriptorsBefore = m_server.descriptorCount();

    std::vector<std::unique_ptr<LoggedInClient>> leaving;
    QList<QByteArray> expectedOnline;
    // What each leaving member's events are, in their order: away, then offline.
    QHash<QByteArray, QList<QByteArray>> expectedGoing;
    for (int i = 1; i <= kLeaving; ++i) {
        const QString name = QStringLiteral("member%1").arg(i);
        leaving.push_back(logIn(name));
        expectedOnline.append(presenceRecord(id(name), kAvailable));
        expectedGoing.insert(presenceRecord(id(name), kAvailable).left(8),
            { presenceRecord(id(name), kAway), presenceRecord(id(name), kOffline) });
    }
    QList<QByteArray> online;
    while (online.size() < kLeaving) {
        const QList<QByteArray> records = nextPresenceRecords(*observer);
        ASSERT_FALSE(records.isEmpty());
        online.append(records);
    }
    EXPECT_EQ(online, expectedOnline);

    // Destroyed sockets abort their connections.
    leaving.clear();
    QHash<QByteArray, QList<QByteArray>> going;
    for (int told = 0; told < 2 * kLeaving;) {
        const QList<QByteArray> records = nextPresenceRecords(*observer);
        ASSERT_FALSE(records.isEmpty());
        for (const QByteArray& record : records) {
            going[record.left(8)].append(record);
            ++told;
        }
    }
    EXPECT_EQ(going, expectedGoing);
    EXPECT_TRUE(runUntil([&] { return m_server.descriptorCount() <= descriptorsBefore; }, 60000))
        << m_server.descriptorCount() << " descriptors against " << descriptorsBefore;

    ASSERT_TRUE(raw_protocol::fence(observer->connection(), 1001));
    EXPECT_FALSE(observer->hasReceived(kPresenceStatusChangedEvent));
    const std::unique_ptr<LoggedInClient> newcomer = logIn("member1");
    EXPECT_TRUE(raw_protocol::fence(newcomer->connection(), 1));
    EXPECT_EQ(nextPresence(*observer), presenceRecord(id("member1"), kAvailable));
}

// The departures of a burst reach a surviving client together: each change of a turn once, in
// one event for all of them, and every departed user last told offline. The turns are the
// server's, so the burst is repeated, a few times at most, until one event has told several.
TEST_F(PresenceEndToEndTest, ABurstOfDeparturesReachesASurvivorInEventsThatTellSeveralUsers)
{
    constexpr int kLeaving = 40;
    constexpr int kBursts = 4;
    start(kLeaving + 1);
    ASSERT_NE(m_port, 0);
    const std::unique_ptr<LoggedInClient> survivor = logIn("member0");
    EXPECT_EQ(nextPresence(*survivor), presenceRecord(id("member0"), kAvailable));
    bool hasToldSeveral = false;
    for (int burst = 0; burst < kBursts && !hasToldSeveral; ++burst) {
        SCOPED_TRACE(burst);
        std::vector<std::unique_ptr<LoggedInClient>> leaving;
        for (int i = 1; i <= kLeaving; ++i) {
            leaving.push_back(logIn(QStringLiteral("member%1").arg(i)));
        }
        for (int told = 0; told < kLeaving;) {
            const QList<QByteArray> records = nextPresenceRecords(*survivor);
            ASSERT_FALSE(records.isEmpty());
            told += int(records.size());
        }
        leaving.clear();
        // Each departed user's statuses in the order told: away, then offline.
        QHash<qint64, QList<quint8>> told;
        int records = 0;
        while (records < 2 * kLeaving) {
            const QList<QByteArray> event = nextPresenceRecords(*survivor);
            ASSERT_FALSE(event.isEmpty());
            hasToldSeveral = hasToldSeveral || event.size() > 1;
            for (const QByteArray& record : event) {
                told[qFromLittleEndian<qint64>(record.constData())].append(quint8(record.at(8)));
                ++records;
            }
        }
        ASSERT_EQ(told.size(), kLeaving);
        for (int i = 1; i <= kLeaving; ++i) {
            EXPECT_EQ(told.value(id(QStringLiteral("member%1").arg(i))), (QList<quint8> { kAway, kOffline })) << i;
        }
        ASSERT_TRUE(raw_protocol::fence(survivor->connection(), 1100 + burst));
        EXPECT_FALSE(survivor->hasReceived(kPresenceStatusChangedEvent));
    }
    EXPECT_TRUE(hasToldSeveral);
}

// Each user's statuses in the order told, from presence events until that many records came.
QHash<qint64, QList<quint8>> collectStatuses(LoggedInClient& client, int recordCount)
{
    QHash<qint64, QList<quint8>> told;
    for (int records = 0; records < recordCount;) {
        const QList<QByteArray> event = nextPresenceRecords(client);
        if (event.isEmpty()) {
            break;
        }
        for (const QByteArray& record : event) {
            told[qFromLittleEndian<qint64>(record.constData())].append(quint8(record.at(8)));
            ++records;
        }
    }
    return told;
}

// Without a room that holds everyone each user has an audience of its own, and a wave's changes
// reach each remaining client in events of its own. Every one of them hears each arrival and each
// departure of its roommates, in order, and nothing of anybody else; the administrator hears all.
TEST_F(PresenceEndToEndTest, AWaveWithoutACommonRoomReachesEachRemainingMemberAsItsRoomsSay)
{
    // A chain of overlapping rooms of four, and one room of every third member.
    constexpr int kMembers = 24;
    constexpr int kStaying = 6;
    QList<QStringList> rooms;
    for (int first = 0; first < kMembers; first += 2) {
        QStringList room;
        for (int i = first; i < first + 4; ++i) {
            room.append(QStringLiteral("member%1").arg(i % kMembers));
        }
        rooms.append(room);
    }
    QStringList everyThird;
    for (int i = 0; i < kMembers; i += 3) {
        everyThird.append(QStringLiteral("member%1").arg(i));
    }
    rooms.append(everyThird);
    start(rooms);
    ASSERT_NE(m_port, 0);
    const auto shareARoom = [&rooms](const QString& a, const QString& b) {
        return std::any_of(rooms.cbegin(), rooms.cend(),
            [&](const QStringList& room) { return room.contains(a) && room.contains(b); });
    };

    struct Observer {
        QString name;
        std::unique_ptr<LoggedInClient> client;
    };
    std::vector<Observer> observers;
    for (const QString& name : QStringList { QStringLiteral("admin"), QStringLiteral("outsider") }) {
        observers.push_back({ name, logIn(name) });
    }
    for (int i = 0; i < kStaying; ++i) {
        const QString name = QStringLiteral("member%1").arg(i);
        observers.push_back({ name, logIn(name) });
    }
    // What each observer hears of its own login and of the later ones is out of the way first.
    for (size_t k = 0; k < observers.size(); ++k) {
        int logins = 0;
        for (size_t j = k; j < observers.size(); ++j) {
            const bool hears = observers.at(k).name == QLatin1String("admin")
                || shareARoom(observers.at(k).name, observers.at(j).name);
            logins += hears ? 1 : 0;
        }
        EXPECT_EQ(collectStatuses(*observers.at(k).client, logins).size(), logins);
    }

    // Which statuses each observer should hear of the wave: each of its roommates' (every user's
    // for the administrator), in order.
    QStringList wave;
    for (int i = kStaying; i < kMembers; ++i) {
        wave.append(QStringLiteral("member%1").arg(i));
    }
    const auto expectedFor = [&](const Observer& observer, const QList<quint8>& statuses) {
        QHash<qint64, QList<quint8>> expected;
        for (const QString& name : std::as_const(wave)) {
            if (observer.name == QLatin1String("admin") || shareARoom(observer.name, name)) {
                expected.insert(id(name), statuses);
            }
        }
        return expected;
    };
    const auto expectWave = [&](const QList<quint8>& statuses, qint32 fenceId) {
        for (Observer& observer : observers) {
            SCOPED_TRACE(observer.name.toStdString());
            const QHash<qint64, QList<quint8>> expected = expectedFor(observer, statuses);
            const int recordCount = int(expected.size() * statuses.size());
            EXPECT_EQ(collectStatuses(*observer.client, recordCount), expected);
            ASSERT_TRUE(raw_protocol::fence(observer.client->connection(), fenceId));
            EXPECT_FALSE(observer.client->hasReceived(kPresenceStatusChangedEvent));
        }
    };

    std::vector<std::unique_ptr<LoggedInClient>> arrivals;
    for (const QString& name : std::as_const(wave)) {
        arrivals.push_back(logIn(name));
    }
    expectWave({ kAvailable }, 600);
    // Destroyed sockets abort their connections, all in the same moment.
    arrivals.clear();
    expectWave({ kAway, kOffline }, 700);
}

} // namespace
