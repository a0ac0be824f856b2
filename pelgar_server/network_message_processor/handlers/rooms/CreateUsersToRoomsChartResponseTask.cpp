/*
 * Answers one user's chart request away from the caller's thread. The run settles the checksum
 * (kept, hashed over a shared body, or hashed over the whole chart), compares it with the
 * client's, and either sends a null chart or prepares the full payload. Full answers for users who
 * share a body reuse one tail, with only the request id and user id written anew, and the outcome
 * leaves through the done signal.
 */
#include "handlers/rooms/CreateUsersToRoomsChartResponseTask.h"

#include "ArgList.h"
#include "PoolTaskResponse.h"
#include "SharedBodyTail.h"
#include "UsersToRoomsChartResponse.h"

namespace network_message_processor_impl {

CreateUsersToRoomsChartResponseTask::CreateUsersToRoomsChartResponseTask(
    const client_server_protocol::UsersToRoomsChartRequest& request, const UsersToRoomsChart& chart)
    : m_request(request)
    , m_chart(chart)
{
}

// A non-empty keptChecksum must belong to this very chart: run() compares it without hashing, so a
// stale one could tell a client with an old chart that it is up to date. A null body makes the
// task work as the other constructor's does.
CreateUsersToRoomsChartResponseTask::CreateUsersToRoomsChartResponseTask(
    const client_server_protocol::UsersToRoomsChartRequest& request, const UsersToRoomsChart& chart,
    SharedUsersToRoomsChartBody body, const QByteArray& keptChecksum)
    : m_request(request)
    , m_chart(chart)
    , m_body(std::move(body))
    , m_keptChecksum(keptChecksum)
{
}

client_server_protocol::UsersToRoomsChartResponse* createUsersToRoomsChartResponse(
    const client_server_protocol::UsersToRoomsChartRequest& request, const UsersToRoomsChart& chart,
    const QByteArray& checksum)
{
    const bool isClientUpToDate = checksum == request.slaveChartChecksum();
    return new client_server_protocol::UsersToRoomsChartResponse(
        request.requestId(), isClientUpToDate ? UsersToRoomsChart() : chart);
}

namespace {

// The sizes of this item and the next are measured with the value 0 and applied to real ids, so
// they must not vary with the value.
QByteArray int32Item(qint32 value)
{
    ArgList item;
    item.appendInt32(value);
    return item.toByteArray();
}

QByteArray int64Item(qint64 value)
{
    ArgList item;
    item.appendInt64(value);
    return item.toByteArray();
}

// A whole chart's answer is its request id, then the chart as one item: its head (length and
// kind), the user it is made for, then what all who share the body are shown alike.
UsersToRoomsChartBody::AnswerTail chartAnswerTail(const UsersToRoomsChartBody& body)
{
    // Request id 0 and user 0 are placeholders; run() puts the real ones in their place.
    const client_server_protocol::UsersToRoomsChartResponse response(0, body.chartFor(0));
    const QByteArray bytes = response.toArgs().toByteArray();
    const qsizetype itemHeadSize = 5;
    const qsizetype headSize = int32Item(0).size() + itemHeadSize + int64Item(0).size();
    UsersToRoomsChartBody::AnswerTail made;
    // The bytes are cut only if both placeholders stand where expected; otherwise the null tail
    // sends run() to compress each answer by itself.
    if (bytes.size() < headSize || !bytes.startsWith(int32Item(0))
        || bytes.mid(headSize - int64Item(0).size(), int64Item(0).size()) != int64Item(0)) {
        return made;
    }
    made.head = bytes.left(headSize);
    made.tail = std::make_shared<const client_server_protocol::SharedBodyTail>(
        response.type(), bytes.mid(headSize), headSize);
    return made;
}

} // namespace

void CreateUsersToRoomsChartResponseTask::run()
{
    using client_server_protocol::UsersToRoomsChartResponse;
    // Declared outside the lambda, which fills it, because the signal needs it afterwards.
    QByteArray checksum;
    UsersToRoomsChartResponse* response = buildMonitoredResponse<UsersToRoomsChartResponse>([this, &checksum] {
        if (!m_keptChecksum.isEmpty()) {
            checksum = m_keptChecksum;
        } else {
            checksum = m_body != nullptr ? m_chart.checksumWithBody(m_body->checksumBody()) : m_chart.checksum();
        }
        UsersToRoomsChartResponse* built = createUsersToRoomsChartResponse(m_request, m_chart, checksum);
        // A null chart needs no payload prepared.
        if (built->chart().isNull()) {
            return built;
        }
        // The members of a room asking after a change share one serialization and compression.
        const UsersToRoomsChartBody::AnswerTail& shared = m_body != nullptr
            ? m_body->answerTail([this] { return chartAnswerTail(*m_body); })
            : UsersToRoomsChartBody::AnswerTail();
        if (shared.tail == nullptr) {
            built->setPreparedCompressedPayload(built->toByteArray(true));
            return built;
        }
        const qsizetype idSize = int32Item(0).size();
        const qsizetype userSize = int64Item(0).size();
        // Taking both ids' sizes from the head leaves the 5 bytes of the chart item's own head,
        // which go between the real request id and the real user id.
        built->setSharedBodyTail(int32Item(m_request.requestId())
                + shared.head.mid(idSize, shared.head.size() - idSize - userSize) + int64Item(m_chart.targetUserId()),
            shared.tail);
        return built;
    });
    // A build may fail after the checksum was set, so it is dropped along with the response.
    emit done(response, response != nullptr ? checksum : QByteArray());
}

} // namespace network_message_processor_impl
