#pragma once

// A room's native members synchronising as clients do, for the benchmarks that drive the real
// executable with a herd: the room and its members in a fresh storage, and the N connections,
// driven by the calling thread's event loop. A member synchronises at a data-sync notice: it asks
// for its users-to-rooms chart with the checksum of the one it holds, and when the chart changed,
// for the users and rooms whose last change moved (UsersByUserIds, RoomsByRoomIds).
#include "NativeCrowdSupport.h"
#include "Room.h"
#include "RoomEngine.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace sync_herd {

using namespace native_crowd;
using raw_protocol::Items;

constexpr quint16 kDataSyncRequiredEvent = 69;
constexpr quint16 kUsersToRoomsChartRequest = 92;
constexpr quint16 kUsersToRoomsChartResponse = 93;
constexpr quint16 kRoomsByRoomIdsRequest = 96;
constexpr quint16 kRoomsByRoomIdsResponse = 97;
constexpr quint16 kTextMessageUpdatedEvent = 122;
constexpr quint16 kRenamePublicRoomRequest = 184;
constexpr quint16 kRenamePublicRoomResponse = 185;
constexpr quint16 kAddUserToPublicRoomRequest = 225;
constexpr quint16 kAddUserToPublicRoomResponse = 226;
constexpr quint16 kRemoveUserFromPublicRoomRequest = 227;
constexpr quint16 kRemoveUserFromPublicRoomResponse = 228;
constexpr quint16 kSetTextMessagesReadTimestampsRequest = 232;
constexpr quint16 kSetTextMessagesReadTimestampsResponse = 233;
constexpr quint16 kCompressedMark = 0x7F00;
constexpr int kHeaderSize = 16;
constexpr int kInFlight = 64;
constexpr int kPingIntervalMs = 12000;
constexpr int kReadMarks = 65;
constexpr int kPhaseTimeoutMs = 300000;
// The longest the herd works through what came before this thread's timers (its pings among
// them) get their turn.
constexpr int kWorkSliceMs = 20;
const QString kPassword = QStringLiteral("Secret-1");

inline QString memberName(int index)
{
    return QStringLiteral("member%1").arg(index);
}

struct Database {
    qint64 roomId = 0;
    qint64 joinerId = 0;
    QList<qint64> messageIds;
};

// The users and the room through the engine; the messages too, a member's each.
inline void fill(Engine& engine, int members, int messages, Database* database)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    const auto create = [&](const QString& name, bool isAdmin) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(
            User(userId, name, passwordHash, UserStatus::Active, isAdmin, UserProperties(), now, now));
        return userId;
    };
    const qint64 bossId = create(QStringLiteral("boss"), true);
    create(QStringLiteral("carol"), false);
    database->joinerId = create(QStringLiteral("joiner"), false);
    database->roomId = engine.roomEngine()->nextRoomId();
    // The administrator made the room: a member, who may rename it.
    UserToRoomRelationSet relations;
    relations.insert(UserToRoomRelation(bossId, database->roomId, UserToRoomRelationProperties()));
    QList<qint64> memberIds;
    for (int i = 0; i < members; ++i) {
        memberIds.append(create(memberName(i), false));
        relations.insert(UserToRoomRelation(memberIds.last(), database->roomId, UserToRoomRelationProperties()));
    }
    engine.roomEngine()->createRoom(
        Room(database->roomId, RoomType::Public, QStringLiteral("Herd"), RoomProperties(), now, now), relations);
    for (int i = 0; i < messages; ++i) {
        const qint64 textMessageId = engine.textMessageEngine()->nextTextMessageId();
        engine.textMessageEngine()->createTextMessage(TextMessage(textMessageId, memberIds.at(i % members),
            database->roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
            QStringLiteral("message %1").arg(i), TextMessageProperties(), now + i, now + i));
        database->messageIds.append(textMessageId);
    }
}

// What the members hold in common is read once: the checksum of a chart's users, rooms and
// relations, and which users and rooms moved from one chart to the next.
class ChartReading {
public:
    // The checksum after the null flag and the target user, of the chart's items 1 to 3.
    QByteArray checksumBody(const QByteArray& users, const QByteArray& rooms, const QByteArray& relations)
    {
        const QByteArray key = users + rooms + relations;
        const auto found = m_bodies.constFind(key);
        if (found != m_bodies.constEnd()) {
            return *found;
        }
        QByteArray body = users + rooms;
        for (const raw_protocol::Item& item :
            raw_protocol::readItems(relations).value_or(QList<raw_protocol::Item>())) {
            const QList<raw_protocol::Item> relation
                = raw_protocol::readItems(item.value.toByteArray()).value_or(QList<raw_protocol::Item>());
            if (relation.size() < 3) {
                continue;
            }
            body += littleEndian(relation.at(0).value.toLongLong());
            body += littleEndian(relation.at(1).value.toLongLong());
            body += relation.at(2).value.toByteArray();
        }
        m_bodies.insert(key, body);
        return body;
    }

    // The ids of the entries of the raw id-to-time map that are new or changed against the old.
    QList<qint64> moved(const QByteArray& before, const QByteArray& after)
    {
        if (before == after) {
            return {};
        }
        const QByteArray key = before + '|' + after;
        const auto found = m_moved.constFind(key);
        if (found != m_moved.constEnd()) {
            return *found;
        }
        QHash<qint64, qint64> held;
        for (qsizetype at = 0; at + 16 <= before.size(); at += 16) {
            held.insert(qFromLittleEndian<qint64>(before.constData() + at),
                qFromLittleEndian<qint64>(before.constData() + at + 8));
        }
        QList<qint64> ids;
        for (qsizetype at = 0; at + 16 <= after.size(); at += 16) {
            const qint64 id = qFromLittleEndian<qint64>(after.constData() + at);
            const auto was = held.constFind(id);
            if (was == held.constEnd() || *was != qFromLittleEndian<qint64>(after.constData() + at + 8)) {
                ids.append(id);
            }
        }
        m_moved.insert(key, ids);
        return ids;
    }

    static QByteArray littleEndian(qint64 value)
    {
        QByteArray bytes(8, Qt::Uninitialized);
        qToLittleEndian(value, bytes.data());
        return bytes;
    }

private:
    QHash<QByteArray, QByteArray> m_bodies;
    QHash<QByteArray, QList<qint64>> m_moved;
};

// One member's connection and the chart it holds.
struct Member {
    std::unique_ptr<QSslSocket> socket;
    QByteArray input;
    // Whether bytes of it wait for the herd's next slice of work.
    bool isQueued = false;
    QString userName;
    ConnectionStage stage = ConnectionStage::Connecting;
    QByteArray checksum;
    QByteArray users;
    QByteArray rooms;
    bool isSyncing = false;
    // Whether the users and rooms that moved are fetched: not at the first chart, which stands
    // for what the client held before.
    bool fetchesMoved = false;
    bool isSyncWanted = false;
    int answersAwaited = 0;
    // Since the phase began.
    bool isTouched = false;
    bool hasSynced = false;
    int updates = 0;
    qint64 doneAtNs = 0;
    // Of the last chart answer: whether it was null, and how long it took.
    bool wasChartNull = false;
    qint64 chartAskedAtNs = 0;
    qint64 lastChartNs = 0;
};

// The N connections, driven by this thread's event loop. Each client of a real herd has a
// thread of its own, and its pings go on time however much it has to read. Here one thread serves
// them all: what comes is only taken off the sockets as it arrives and worked through in short
// slices, so that a burst to thousands of members (their charts after a change) never holds the
// pings back past the server's silence time-out, which would end every connection.
class Herd {
public:
    Herd(quint16 port, int members, const QElapsedTimer* clock)
        : m_port(port)
        , m_clock(clock)
    {
        for (int i = 0; i < members; ++i) {
            m_members.push_back(std::make_unique<Member>());
            m_members.back()->userName = memberName(i);
        }
        QObject::connect(&m_pings, &QTimer::timeout, [this] { ping(); });
        m_pings.start(kPingIntervalMs);
        m_work.setSingleShot(true);
        m_work.setInterval(0);
        QObject::connect(&m_work, &QTimer::timeout, [this] { work(); });
    }
    ~Herd()
    {
        // A socket ending as the herd goes is no news of the server.
        for (const std::unique_ptr<Member>& member : m_members) {
            if (member->socket) {
                member->socket->disconnect();
            }
        }
    }

    void logIn()
    {
        for (int i = 0; i < kInFlight; ++i) {
            openNext();
        }
    }
    bool allIn() const { return m_in == int(m_members.size()); }
    // Members whose connection ended after they were in: none in a sound run.
    int closed() const { return m_closed; }
    Member& member(int index) { return *m_members.at(size_t(index)); }
    int chartRequests() const { return m_chartRequests; }

    // Every member asks for its chart as it would at a data-sync notice.
    void syncAll()
    {
        for (const std::unique_ptr<Member>& member : m_members) {
            sync(member.get());
        }
    }
    void startPhase()
    {
        m_chartRequests = 0;
        for (const std::unique_ptr<Member>& member : m_members) {
            member->isTouched = false;
            member->hasSynced = false;
            member->updates = 0;
            member->doneAtNs = 0;
        }
    }
    // Every member has heard of the change and is done with it: synchronised, or, where the
    // change is told as updates, heard as many as given.
    bool allDone(int updatesEach) const
    {
        return std::all_of(m_members.cbegin(), m_members.cend(), [updatesEach](const std::unique_ptr<Member>& member) {
            return member->isTouched && !member->isSyncing
                && (updatesEach == 0 || member->updates >= updatesEach || member->hasSynced);
        });
    }
    bool noneSyncing() const
    {
        return std::none_of(m_members.cbegin(), m_members.cend(),
            [](const std::unique_ptr<Member>& member) { return member->isSyncing; });
    }
    qint64 lastDoneNs() const
    {
        qint64 last = 0;
        for (const std::unique_ptr<Member>& member : m_members) {
            last = std::max(last, member->doneAtNs);
        }
        return last;
    }

    void askChart(Member* member, const QByteArray& checksum)
    {
        member->isSyncing = true;
        member->chartAskedAtNs = m_clock->nsecsElapsed();
        ++m_chartRequests;
        member->socket->write(nativeFrame(kUsersToRoomsChartRequest, Items().int32(++m_requestId).byteArray(checksum)));
    }

private:
    void openNext()
    {
        if (m_next < int(m_members.size())) {
            Member* member = m_members.at(size_t(m_next++)).get();
            member->socket = std::make_unique<QSslSocket>();
            QObject::connect(member->socket.get(), &QSslSocket::readyRead, [this, member] { queue(member); });
            QObject::connect(member->socket.get(), &QSslSocket::disconnected, [this, member] {
                if (member->stage == ConnectionStage::In) {
                    member->stage = ConnectionStage::Gone;
                    if (m_closed++ == 0) {
                        std::fprintf(stderr, "herd: the server closed %s's connection\n", qPrintable(member->userName));
                    }
                }
            });
            openNativeConnection(member->socket.get(), m_port, &member->stage, true);
        }
    }

    void ping()
    {
        const QByteArray frame = nativeFrame(kPingRequest, Items().int32(3).int64(1).int16(0));
        for (const std::unique_ptr<Member>& member : m_members) {
            if (member->stage == ConnectionStage::In) {
                member->socket->write(frame);
            }
        }
    }

    void sync(Member* member)
    {
        member->isTouched = true;
        if (member->isSyncing) {
            member->isSyncWanted = true;
            return;
        }
        askChart(member, member->checksum);
    }

    void finish(Member* member)
    {
        member->isSyncing = false;
        member->hasSynced = true;
        member->doneAtNs = m_clock->nsecsElapsed();
        if (member->isSyncWanted) {
            member->isSyncWanted = false;
            sync(member);
        }
    }

    void queue(Member* member)
    {
        member->input += member->socket->readAll();
        if (!member->isQueued) {
            member->isQueued = true;
            m_queued.push_back(member);
        }
        if (!m_work.isActive()) {
            m_work.start();
        }
    }

    void work()
    {
        QElapsedTimer slice;
        slice.start();
        while (!m_queued.empty() && slice.elapsed() < kWorkSliceMs) {
            Member* member = m_queued.front();
            m_queued.pop_front();
            member->isQueued = false;
            take(member);
        }
        if (!m_queued.empty()) {
            m_work.start();
        }
    }

    void take(Member* member)
    {
        while (member->input.size() >= kHeaderSize) {
            const qint32 length = qFromLittleEndian<qint32>(member->input.constData() + 8);
            if (member->input.size() < kHeaderSize + length) {
                return;
            }
            QByteArray payload = member->input.mid(kHeaderSize, length);
            member->input.remove(0, kHeaderSize + length);
            quint16 type = qFromLittleEndian<quint16>(payload.constData());
            QByteArray body = payload.mid(2);
            if (type == kCompressedMark && payload.size() >= 4) {
                type = qFromLittleEndian<quint16>(payload.constData() + 2);
                body = qUncompress(payload.mid(4));
            }
            if (stepLogin(member->socket.get(), &member->stage, type, body.constData(), body.size(), member->userName,
                    kPassword)) {
                ++m_in;
                openNext();
            } else if (type == kDataSyncRequiredEvent) {
                sync(member);
            } else if (type == kTextMessageUpdatedEvent) {
                member->isTouched = true;
                ++member->updates;
                member->doneAtNs = m_clock->nsecsElapsed();
            } else if (type == kUsersToRoomsChartResponse) {
                takeChart(member, body);
            } else if ((type == kUsersByUserIdsResponse || type == kRoomsByRoomIdsResponse) && member->isSyncing
                && --member->answersAwaited == 0) {
                finish(member);
            }
        }
    }

    void takeChart(Member* member, const QByteArray& body)
    {
        member->lastChartNs = m_clock->nsecsElapsed() - member->chartAskedAtNs;
        const QList<raw_protocol::Item> items = raw_protocol::readItems(body).value_or(QList<raw_protocol::Item>());
        const QList<raw_protocol::Item> chart = items.size() < 2
            ? QList<raw_protocol::Item>()
            : raw_protocol::readItems(items.at(1).value.toByteArray()).value_or(QList<raw_protocol::Item>());
        // The null chart is written with user 0 and nothing else.
        member->wasChartNull = chart.size() < 4 || chart.at(0).value.toLongLong() == 0;
        if (member->wasChartNull) {
            finish(member);
            return;
        }
        const QByteArray users = chart.at(1).value.toByteArray();
        const QByteArray rooms = chart.at(2).value.toByteArray();
        QCryptographicHash checksum(QCryptographicHash::Sha1);
        checksum.addData(QByteArray(1, '\0') + ChartReading::littleEndian(chart.at(0).value.toLongLong()));
        checksum.addData(m_reading.checksumBody(users, rooms, chart.at(3).value.toByteArray()));
        member->checksum = checksum.result();
        const QList<qint64> movedUsers = m_reading.moved(member->users, users);
        const QList<qint64> movedRooms = m_reading.moved(member->rooms, rooms);
        member->users = users;
        member->rooms = rooms;
        member->answersAwaited = 0;
        const bool fetches = std::exchange(member->fetchesMoved, true);
        if (fetches && !movedUsers.isEmpty()) {
            ++member->answersAwaited;
            member->socket->write(
                nativeFrame(kUsersByUserIdsRequest, Items().int32(++m_requestId).int64List(movedUsers)));
        }
        if (fetches && !movedRooms.isEmpty()) {
            ++member->answersAwaited;
            member->socket->write(
                nativeFrame(kRoomsByRoomIdsRequest, Items().int32(++m_requestId).int64List(movedRooms)));
        }
        if (member->answersAwaited == 0) {
            finish(member);
        }
    }

    const quint16 m_port;
    const QElapsedTimer* m_clock;
    std::vector<std::unique_ptr<Member>> m_members;
    ChartReading m_reading;
    QTimer m_pings;
    QTimer m_work;
    std::deque<Member*> m_queued;
    int m_next = 0;
    int m_in = 0;
    int m_closed = 0;
    int m_chartRequests = 0;
    qint32 m_requestId = 100;
};

inline void serveFor(int ms)
{
    serveUntil([] { return false; }, ms);
}

} // namespace sync_herd
