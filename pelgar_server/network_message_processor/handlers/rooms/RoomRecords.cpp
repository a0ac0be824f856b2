/*
 * Keeps rooms with their memberships, and the finished answers built from them, so that many
 * requests for the same rooms share one reading and one serialization. record() finds or builds a
 * record; whenAnswerReady() looks up the answer for a list of records, or has MakeRoomsAnswerTask
 * make it on the thread pool, after which onAnswerMade() serves the waiters. Engine events drop
 * the records they touch, together with the answers made of them. Both caches are bounded, oldest
 * out first. Their maps have no lock: apart from the task's run(), the code must stay on one
 * thread.
 */
#include "handlers/rooms/RoomRecords.h"

#include "ArgList.h"
#include "Engine.h"
#include "EngineEvent.h"
#include "ExecutionMonitor.h"
#include "LeftOutRecords.h"
#include "NetworkMessageUtil.h"
#include "RoomOfChange.h"
#include "RoomSerializer.h"
#include "RoomsByRoomIdsResponse.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationProperties.h"

#include <QThreadPool>

namespace network_message_processor_impl {

namespace {

// The byte size of memberships in an answer. The members of a room mostly share a few kinds of
// properties, and the ids have a fixed size: each kind is written once, not every member.
class MembershipSizes {
public:
    qint64 of(const UserToRoomRelation& relation)
    {
        // A linear search is enough, as the list holds at most kMaxKinds entries. With 5000
        // members of three kinds, three are serialized and the other 4997 take their size from
        // here.
        for (const auto& [properties, size] : m_kinds) {
            if (properties == relation.properties()) {
                return size;
            }
        }
        const qint64 size = client_server_protocol_impl::NetworkMessageUtil::toByteArray(relation).size();
        if (m_kinds.size() < kMaxKinds) {
            m_kinds.append({ relation.properties(), size });
        }
        return size;
    }

private:
    static constexpr qsizetype kMaxKinds = 16;
    QList<std::pair<UserToRoomRelationProperties, qint64>> m_kinds;
};

} // namespace

QByteArray roomsAnswerHead(qint32 requestId)
{
    ArgList head;
    head.appendInt32(requestId);
    return head.toByteArray();
}

RoomRecords* RoomRecords::instance(Engine* engine)
{
    static const QString name = QStringLiteral("room records of answers");
    auto* records = dynamic_cast<RoomRecords*>(engine->findChild<QObject*>(name, Qt::FindDirectChildrenOnly));
    if (records == nullptr) {
        records = new RoomRecords(engine);
        records->setObjectName(name);
    }
    return records;
}

RoomRecords::RoomRecords(Engine* engine)
    : QObject(engine)
    , m_engine(engine)
{
    // Written with the signals blocked too (an import): a record kept past such a write would be stale.
    engine->connectEveryChange(this, [this](const EngineEvent& event) { onEngineEvent(event); });
}

RoomRecords::Record RoomRecords::record(const Room& room)
{
    const auto found = m_records.constFind(room.roomId());
    // A hit returns the kept copy, not the room passed in, and does not renew its age: eviction
    // goes by the order of building.
    if (found != m_records.constEnd()) {
        return *found;
    }
    Record record;
    record.serial = ++m_lastSerial;
    record.room = room;
    record.roomBytes = client_server_protocol_impl::RoomSerializer::toByteArray(room).size() + kAnswerRecordItemBytes;
    record.bytes = record.roomBytes;
    // A room no answer carries goes without its memberships.
    if (record.roomBytes <= kMaxAnswerRecordBytes) {
        record.memberships = m_engine->userToRoomRelationEngine()->userToRoomRelationsByRoomId(room.roomId()).list();
        MembershipSizes sizes;
        for (const UserToRoomRelation& membership : record.memberships) {
            record.bytes += sizes.of(membership) + kAnswerRecordItemBytes;
        }
    }
    // Done before the insert, so the new record is never among those dropped. One larger than the
    // whole bound empties the cache and is kept all the same.
    dropOldestRecords(record.bytes);
    m_records.insert(room.roomId(), record);
    m_recordOrder.insert(record.serial, room.roomId());
    m_recordBytes += record.bytes;
    return record;
}

void RoomRecords::whenAnswerReady(
    const QList<Record>& records, QObject* context, std::function<void(const SharedRoomsAnswer&)> answer)
{
    QByteArray key;
    for (const Record& record : records) {
        // Eight raw bytes per serial: records 7 and 9 give a 16-byte key, and the same two in the
        // order 9, 7 give another key and another answer.
        key.append(reinterpret_cast<const char*>(&record.serial), sizeof(record.serial));
    }
    auto found = m_answers.find(key);
    if (found == m_answers.end()) {
        Answer made;
        for (const Record& record : records) {
            made.serials.append(record.serial);
            made.rooms.append(record.room);
            made.memberships.append(record.memberships);
        }
        auto* task = new MakeRoomsAnswerTask(key, made.rooms, made.memberships);
        // Connected before the start, so that the signal cannot be missed. It is emitted on a pool
        // thread while this object lives on another, so Qt queues the call to this object's own
        // thread.
        connect(task, &MakeRoomsAnswerTask::made, this, &RoomRecords::onAnswerMade);
        found = m_answers.insert(key, made);
        m_answerOrder.append(key);
        dropOldestAnswers();
        QThreadPool::globalInstance()->start(task);
        // The lookup above may have moved with the answers dropped.
        found = m_answers.find(key);
    }
    // A ready answer is passed on within this very call, so the caller must be prepared for its
    // callback to run before whenAnswerReady returns.
    if (found->isReady) {
        answer(found->shared);
        return;
    }
    found->waiters.append({ QPointer<QObject>(context), std::move(answer) });
}

void RoomRecords::onAnswerMade(const QByteArray& key, const std::shared_ptr<const SharedRoomsAnswer>& made)
{
    const auto found = m_answers.find(key);
    if (found == m_answers.end()) {
        return;
    }
    ++m_answersMade;
    found->isReady = true;
    if (made != nullptr) {
        found->shared = *made;
        found->bytes = made->tail != nullptr ? made->tail->byteSize() : 0;
        m_answerBytes += found->bytes;
    } else {
        // Each answer is then written on its own connection's thread, as any other.
        found->shared.rooms = RoomSet(found->rooms);
        found->shared.relations = UserToRoomRelationSet(found->memberships);
    }
    found->rooms.clear();
    found->memberships.clear();
    // The waiters and the answer are taken out first, because both branches below may erase the
    // entry that found points to.
    const auto waiters = std::exchange(found->waiters, {});
    const SharedRoomsAnswer shared = found->shared;
    // A dropped answer still serves those who waited, but is not kept for later ones. A failed one
    // is removed too, so the next request for these records starts a new task.
    if (found->isDropped || made == nullptr) {
        m_answerBytes -= found->bytes;
        m_answers.erase(found);
        m_answerOrder.removeOne(key);
    } else {
        dropOldestAnswers();
    }
    for (const auto& [context, answer] : waiters) {
        if (context != nullptr) {
            answer(shared);
        }
    }
}

void RoomRecords::onEngineEvent(const EngineEvent& event)
{
    // Its memberships and private rooms went with it, not all of them told one by one.
    if (event.type().value() == EngineEventType::UserDeleted) {
        dropEverything();
        return;
    }
    if (const qint64 roomId = roomOfRecordOrMembershipChange(event); roomId != 0) {
        dropRoom(roomId);
    }
}

void RoomRecords::dropRoom(qint64 roomId)
{
    const auto found = m_records.constFind(roomId);
    if (found == m_records.constEnd()) {
        return;
    }
    dropAnswersWith(found->serial);
    m_recordOrder.remove(found->serial);
    m_recordBytes -= found->bytes;
    m_records.erase(found);
}

void RoomRecords::dropEverything()
{
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
        dropAnswersWith(it->serial);
    }
    m_records.clear();
    m_recordOrder.clear();
    m_recordBytes = 0;
}

void RoomRecords::dropAnswersWith(quint64 serial)
{
    m_answerOrder.removeIf([this, serial](const QByteArray& key) {
        // Each key in m_answerOrder has its entry in m_answers, so the result is used without a
        // check; code that erases from one must erase from the other.
        const auto answer = m_answers.find(key);
        if (!answer->serials.contains(serial)) {
            return false;
        }
        // One being made still answers those who wait for it, and goes then.
        if (!answer->isReady) {
            answer->isDropped = true;
            return false;
        }
        m_answerBytes -= answer->bytes;
        m_answers.erase(answer);
        return true;
    });
}

void RoomRecords::dropOldestRecords(qint64 comingBytes)
{
    // With 60 MiB kept and 10 MiB coming, the oldest go until at most 54 MiB remain. dropRoom
    // takes each out of m_recordOrder and m_recordBytes, which brings the loop to its end.
    while (!m_recordOrder.isEmpty() && m_recordBytes + comingBytes > kMaxRecordBytes) {
        dropRoom(m_recordOrder.first());
    }
}

void RoomRecords::dropOldestAnswers()
{
    // Those being made are passed over: their waiters are answered first.
    for (qsizetype i = 0;
         (m_answers.size() > kMaxAnswers || m_answerBytes > kMaxAnswerBytes) && i < m_answerOrder.size();) {
        // With 34 small answers in the order A (being made), B, C and so on, i steps over A, B is
        // removed at index 1, and C moves into its place and is removed too, leaving 32.
        const auto answer = m_answers.find(m_answerOrder.at(i));
        if (!answer->isReady) {
            ++i;
            continue;
        }
        m_answerBytes -= answer->bytes;
        m_answers.erase(answer);
        m_answerOrder.removeAt(i);
    }
}

MakeRoomsAnswerTask::MakeRoomsAnswerTask(QByteArray key, QList<Room> rooms, QList<UserToRoomRelation> memberships)
    : m_key(std::move(key))
    , m_rooms(std::move(rooms))
    , m_memberships(std::move(memberships))
{
}

void MakeRoomsAnswerTask::run()
{
    std::shared_ptr<const SharedRoomsAnswer> answer;
    ExecutionMonitor::execute([this, &answer] {
        auto made = std::make_shared<SharedRoomsAnswer>();
        made->rooms = RoomSet(m_rooms);
        made->relations = UserToRoomRelationSet(m_memberships);
        const client_server_protocol::RoomsByRoomIdsResponse response(0, made->rooms, made->relations);
        const QByteArray body = response.toArgs().toByteArray();
        const QByteArray head = roomsAnswerHead(0);
        // Every answer's body begins with its request id; the rest is the same for all.
        if (body.startsWith(head)) {
            made->tail = std::make_shared<const client_server_protocol::SharedBodyTail>(
                response.type(), body.mid(head.size()), head.size());
        }
        // Set last, so a failure in an earlier step leaves it null, which onAnswerMade takes as
        // the sign to hand out the sets without a shared tail.
        answer = made;
    });
    emit made(m_key, answer);
}

} // namespace network_message_processor_impl
