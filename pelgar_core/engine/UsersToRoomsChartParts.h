#pragma once

#include "UserToRoomRelationSet.h"
#include "UsersToRoomsChart.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Engine;
class EngineEvent;

namespace client_server_protocol {
class SharedBodyTail;
}

// A users-to-rooms chart without the user it is made for: whoever sees the same users, rooms
// and relations is shown the same, so the members of a room share one. Never changed once made;
// read on any thread.
class UsersToRoomsChartBody {
public:
    UsersToRoomsChartBody(const QMap<qint64, qint64>& userIdToLastModified,
        const QMap<qint64, qint64>& roomIdToLastModified, const UserToRoomRelationSet& relations);

    // Shares the body's containers; copies nothing.
    UsersToRoomsChart chartFor(qint64 targetUserId) const;
    // The chart's checksumBody, written once by the first thread that asks.
    const QByteArray& checksumBody() const;
    // What every answer carrying this body shares after its requester's own items, made once (by
    // make) by the first thread that asks and kept with the body: the items of the answer for
    // request 0 and user 0 that the answers of others change (their request id and user), and
    // the bytes after them. A null tail when there is none.
    struct AnswerTail {
        QByteArray head;
        std::shared_ptr<const client_server_protocol::SharedBodyTail> tail;
    };
    const AnswerTail& answerTail(const std::function<AnswerTail()>& make) const;

private:
    const UsersToRoomsChart m_chart;
    mutable std::once_flag m_checksumBodyOnce;
    mutable QByteArray m_checksumBody;
    mutable std::once_flag m_answerTailOnce;
    mutable AnswerTail m_answerTail;
};

using SharedUsersToRoomsChartBody = std::shared_ptr<const UsersToRoomsChartBody>;

// The parts of the users' charts, kept per room: the room's members and the authors of its
// messages with their last-modified times, and its memberships. A part is built once for all
// the room's members and dropped when the engine announces a change to anything it covers, so a
// member's chart is assembled without reading the room again; the bodies those parts make are
// kept too, a few, and so is the checksum each user was last given, with the parts it came
// from: a client whose copy is current is answered without anything being built or hashed.
// One per engine, found or made by instance(); main thread only.
class UsersToRoomsChartParts : public QObject {
public:
    static constexpr qsizetype kMaxBodies = 32;

    // A user's chart as its kept parts make it now.
    struct Assembly {
        qint64 userId = 0;
        // The rooms of the user whose parts are not kept; nothing else is set while any is.
        QList<qint64> missingRoomIds;
        SharedUsersToRoomsChartBody body;
        // The checksum last computed from these very parts, or empty.
        QByteArray keptChecksum;
        // Names the parts and the user's own record the chart was assembled from.
        QByteArray key;

        bool isComplete() const { return body != nullptr; }
        UsersToRoomsChart chart() const { return body->chartFor(userId); }
    };

    static UsersToRoomsChartParts* instance(Engine* engine);

    // Builds nothing: the missing rooms are named instead.
    Assembly look(qint64 userId);
    // Builds what is missing first (reading the authors of a room that are not held yet).
    Assembly assemble(qint64 userId);
    // Kept only while the parts the assembly was made of still are.
    void keepChecksum(const Assembly& assembly, const QByteArray& checksum);

    // For tests and benchmarks: parts and bodies held now, and parts built so far.
    qsizetype roomPartCount() const { return m_rooms.size(); }
    quint64 partsBuilt() const { return m_lastSerial; }
    qsizetype bodyCount() const { return m_bodies.size(); }

private:
    struct RoomPart {
        quint64 serial = 0;
        qint64 roomId = 0;
        // False for a membership of a room that is gone: its members are still visible, but the
        // room and its relations are not in the chart.
        bool roomExists = false;
        qint64 roomLastModified = 0;
        QMap<qint64, qint64> userIdToLastModified;
        UserToRoomRelationSet relations;
    };

    explicit UsersToRoomsChartParts(Engine* engine);

    Assembly make(qint64 userId, bool buildsMissing, bool logsMissingUser);
    const RoomPart& buildRoomPart(qint64 roomId);
    const QMap<qint64, qint64>& allUsers();
    SharedUsersToRoomsChartBody bodyOf(const QByteArray& bodyKey, bool isAdmin, const QList<const RoomPart*>& parts);

    void onEngineEvent(const EngineEvent& event);
    void dropRoom(qint64 roomId);
    void dropAllUsers();
    void dropRoomsShowing(qint64 userId);
    void dropBodiesWith(quint64 serial);
    void dropEverything();

    Engine* const m_engine;
    quint64 m_lastSerial = 0;
    QHash<qint64, RoomPart> m_rooms;
    // What an administrator sees of the users: all of them.
    std::optional<std::pair<quint64, QMap<qint64, qint64>>> m_allUsers;
    // Keyed by the serials of their parts; the oldest go first past the bound.
    QHash<QByteArray, std::pair<QList<quint64>, SharedUsersToRoomsChartBody>> m_bodies;
    QList<QByteArray> m_bodyOrder;
    // User id to the key and checksum of the chart last hashed for that user.
    QHash<qint64, std::pair<QByteArray, QByteArray>> m_checksums;
};
