#pragma once

#include "Room.h"
#include "RoomSet.h"
#include "SharedBodyTail.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRunnable>

#include <functional>
#include <memory>
#include <utility>

class Engine;
class EngineEvent;

namespace network_message_processor_impl {

// The first item of every answer's body: its request id.
QByteArray roomsAnswerHead(qint32 requestId);

// The rooms of one answer to RoomsByRoomIdsRequest with their memberships, and the answer's
// bytes after its request id (serialized, and compressed, once for all who ask). Made on a pool
// thread; never changed once made.
struct SharedRoomsAnswer {
    RoomSet rooms;
    UserToRoomRelationSet relations;
    // Null when making it failed: each answer is then written on its own.
    client_server_protocol::SharedBodyTailPointer tail;
};

// A room's record with all its memberships, as RoomsByRoomIdsRequest answers them, kept per room
// and built once for all its members until the engine announces a change to the room or to a
// membership of it. The answers made of those records are kept too, a few: the members of a room
// of thousands who all ask for it after one change cost one reading of its memberships and one
// serialization and compression of the answer, on the thread pool, each member a copy of the
// bytes. One per engine, found or made by instance(); main thread only.
class RoomRecords : public QObject {
public:
    static constexpr qsizetype kMaxAnswers = 32;
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024 * 1024;
    // What the kept records' memberships may take in all, as they travel; past it the oldest go.
    static constexpr qint64 kMaxRecordBytes = 64 * 1024 * 1024;

    struct Record {
        quint64 serial = 0;
        Room room;
        QList<UserToRoomRelation> memberships;
        // What the room takes in an answer, alone and with its memberships.
        qint64 roomBytes = 0;
        qint64 bytes = 0;
    };

    static RoomRecords* instance(Engine* engine);

    // The room's record (the room as just read), read now when none is kept.
    Record record(const Room& room);

    // Answers with the shared answer of these records (as record() gave them in this turn), at
    // once when it is made, else once the pool has made it; nothing is called for a context that
    // has gone meanwhile.
    void whenAnswerReady(
        const QList<Record>& records, QObject* context, std::function<void(const SharedRoomsAnswer&)> answer);

    // For tests and benchmarks: records built so far, and answers made.
    quint64 recordsBuilt() const { return m_lastSerial; }
    quint64 answersMade() const { return m_answersMade; }

private:
    struct Answer {
        QList<quint64> serials;
        // What it is made of, until it is made.
        QList<Room> rooms;
        QList<UserToRoomRelation> memberships;
        bool isReady = false;
        // A record of it was dropped while it was being made.
        bool isDropped = false;
        SharedRoomsAnswer shared;
        qint64 bytes = 0;
        QList<std::pair<QPointer<QObject>, std::function<void(const SharedRoomsAnswer&)>>> waiters;
    };

    explicit RoomRecords(Engine* engine);

    void onEngineEvent(const EngineEvent& event);
    void onAnswerMade(const QByteArray& key, const std::shared_ptr<const SharedRoomsAnswer>& made);
    void dropRoom(qint64 roomId);
    void dropEverything();
    void dropAnswersWith(quint64 serial);
    void dropOldestRecords(qint64 comingBytes);
    void dropOldestAnswers();

    Engine* const m_engine;
    quint64 m_lastSerial = 0;
    quint64 m_answersMade = 0;
    qint64 m_recordBytes = 0;
    qint64 m_answerBytes = 0;
    QHash<qint64, Record> m_records;
    // Serial to room id, oldest first.
    QMap<quint64, qint64> m_recordOrder;
    // Keyed by the serials of their records; the oldest go first past the bound.
    QHash<QByteArray, Answer> m_answers;
    QList<QByteArray> m_answerOrder;
};

// Makes a shared answer on a pool thread from its own copies of the records, and emits it from
// there.
class MakeRoomsAnswerTask : public QObject, public QRunnable {
    Q_OBJECT

public:
    MakeRoomsAnswerTask(QByteArray key, QList<Room> rooms, QList<UserToRoomRelation> memberships);

    void run() override;

signals:
    // Null when making it failed.
    void made(const QByteArray& key, const std::shared_ptr<const SharedRoomsAnswer>& answer);

private:
    const QByteArray m_key;
    const QList<Room> m_rooms;
    const QList<UserToRoomRelation> m_memberships;
};

} // namespace network_message_processor_impl
