#include "TextMessageDaoImpl.h"

#include "DaoContext.h"
#include "DataLayerException.h"
#include "DiscussionChart.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "IdCounter.h"
#include "IssueChart.h"
#include "TextMessage.h"
#include "TextMessageSet.h"
#include "UnreadTextMessagesSummary.h"

namespace storage_impl {

namespace text_message_dao_sql {
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS TEXT_MESSAGE (TEXT_MESSAGE_ID INTEGER PRIMARY KEY, USER_ID INTEGER NOT NULL, ROOM_ID "
      "INTEGER NOT NULL, PARENT_TEXT_MESSAGE_ID INTEGER NOT NULL, TEXT_MESSAGE_TYPE INTEGER NOT NULL, TEXT_MARKUP_TYPE "
      "INTEGER NOT NULL, TEXT_MESSAGE_TEXT TEXT, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, "
      "LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), FOREIGN KEY "
      "(ROOM_ID) REFERENCES ROOM (ROOM_ID))";
} // namespace text_message_dao_sql

namespace {

// The operations of this table are still to be written.
[[noreturn]] void throwTextMessageDaoImplNotImplemented(const char* operation)
{
    throw DataLayerException(
        QStringLiteral("TextMessageDaoImpl::") + QLatin1String(operation), QStringLiteral("Not implemented."));
}

} // namespace

TextMessageDaoImpl::TextMessageDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->execute(QString::fromLatin1(text_message_dao_sql::kCreateTable));
    m_context->createIndexes(QStringLiteral("TEXT_MESSAGE"), { QStringLiteral("USER_ID"), QStringLiteral("ROOM_ID") });
}

qint64 TextMessageDaoImpl::nextTextMessageId()
{
    return m_context->idCounter()->nextId(EntityType::TextMessage);
}

void TextMessageDaoImpl::insertTextMessage(const TextMessage&)
{
    throwTextMessageDaoImplNotImplemented("insertTextMessage");
}

void TextMessageDaoImpl::updateTextMessage(const TextMessage&)
{
    throwTextMessageDaoImplNotImplemented("updateTextMessage");
}

void TextMessageDaoImpl::deleteTextMessageByTextMessageId(qint64)
{
    throwTextMessageDaoImplNotImplemented("deleteTextMessageByTextMessageId");
}

void TextMessageDaoImpl::deleteTextMessagesByUserId(qint64)
{
    throwTextMessageDaoImplNotImplemented("deleteTextMessagesByUserId");
}

void TextMessageDaoImpl::deleteTextMessagesByRoomId(qint64)
{
    throwTextMessageDaoImplNotImplemented("deleteTextMessagesByRoomId");
}

void TextMessageDaoImpl::deleteTextMessagesByRoomIdAndRange(qint64, const EntityIdRange&)
{
    throwTextMessageDaoImplNotImplemented("deleteTextMessagesByRoomIdAndRange");
}

TextMessage TextMessageDaoImpl::selectTextMessageByTextMessageId(qint64)
{
    throwTextMessageDaoImplNotImplemented("selectTextMessageByTextMessageId");
}

TextMessage TextMessageDaoImpl::selectLastTextMessageByUserIdAndRoomId(qint64, qint64)
{
    throwTextMessageDaoImplNotImplemented("selectLastTextMessageByUserIdAndRoomId");
}

TextMessage TextMessageDaoImpl::selectLastTopLevelTextMessageByRoomId(qint64)
{
    throwTextMessageDaoImplNotImplemented("selectLastTopLevelTextMessageByRoomId");
}

TextMessageSet TextMessageDaoImpl::selectTextMessagesByRoomIdsAndTextMessageType(
    const FlatSet<qint64>&, const TextMessageType&)
{
    throwTextMessageDaoImplNotImplemented("selectTextMessagesByRoomIdsAndTextMessageType");
}

IssueChart TextMessageDaoImpl::selectIssueSummaries(const IssueChartQuery&)
{
    throwTextMessageDaoImplNotImplemented("selectIssueSummaries");
}

FlatSet<qint64> TextMessageDaoImpl::selectAllTextMessageIds()
{
    throwTextMessageDaoImplNotImplemented("selectAllTextMessageIds");
}

FlatSet<qint64> TextMessageDaoImpl::selectTextMessageIdsByUserId(qint64)
{
    throwTextMessageDaoImplNotImplemented("selectTextMessageIdsByUserId");
}

FlatSet<qint64> TextMessageDaoImpl::selectTextMessageIdsByUserIdAndRoomId(qint64, qint64)
{
    throwTextMessageDaoImplNotImplemented("selectTextMessageIdsByUserIdAndRoomId");
}

TextMessageSet TextMessageDaoImpl::selectTextMessagesByTextMessageIds(const FlatSet<qint64>&)
{
    throwTextMessageDaoImplNotImplemented("selectTextMessagesByTextMessageIds");
}

EntityIdToLastModifiedMap TextMessageDaoImpl::selectTextMessageIdToLastModifiedByRoomId(qint64)
{
    throwTextMessageDaoImplNotImplemented("selectTextMessageIdToLastModifiedByRoomId");
}

EntityIdToLastModifiedMap TextMessageDaoImpl::selectTextMessageIdToLastModifiedByRoomIdAndRange(
    qint64, const EntityIdRange&)
{
    throwTextMessageDaoImplNotImplemented("selectTextMessageIdToLastModifiedByRoomIdAndRange");
}

QByteArray TextMessageDaoImpl::selectTextMessagePagesChecksum(qint64, int)
{
    throwTextMessageDaoImplNotImplemented("selectTextMessagePagesChecksum");
}

TextMessageSet TextMessageDaoImpl::selectLatestTextMessagesInRoom(qint64, qint64, int)
{
    throwTextMessageDaoImplNotImplemented("selectLatestTextMessagesInRoom");
}

TextMessageSet TextMessageDaoImpl::selectTextMessagesBefore(qint64, qint64, qint64, int)
{
    throwTextMessageDaoImplNotImplemented("selectTextMessagesBefore");
}

TextMessageSet TextMessageDaoImpl::selectTextMessagesAfter(qint64, qint64, qint64, int)
{
    throwTextMessageDaoImplNotImplemented("selectTextMessagesAfter");
}

UnreadTextMessagesSummary TextMessageDaoImpl::selectUnreadTextMessagesSummary(qint64)
{
    throwTextMessageDaoImplNotImplemented("selectUnreadTextMessagesSummary");
}

void TextMessageDaoImpl::setTextMessagesReadTimestamp(const FlatSet<qint64>&, qint64, qint64)
{
    throwTextMessageDaoImplNotImplemented("setTextMessagesReadTimestamp");
}

FlatSet<qint64> TextMessageDaoImpl::setAllTextMessagesInRoomRead(qint64, qint64, qint64)
{
    throwTextMessageDaoImplNotImplemented("setAllTextMessagesInRoomRead");
}

FlatSet<qint64> TextMessageDaoImpl::selectDistinctUserIdsByRoomId(qint64)
{
    throwTextMessageDaoImplNotImplemented("selectDistinctUserIdsByRoomId");
}

DiscussionChart TextMessageDaoImpl::selectDiscussionChartByRoomId(qint64)
{
    throwTextMessageDaoImplNotImplemented("selectDiscussionChartByRoomId");
}

qint64 TextMessageDaoImpl::selectTextMessageCount()
{
    throwTextMessageDaoImplNotImplemented("selectTextMessageCount");
}

EntityIdRange TextMessageDaoImpl::selectTopLevelTextMessageIdRangeByTimeRange(qint64, const TimeRange&)
{
    throwTextMessageDaoImplNotImplemented("selectTopLevelTextMessageIdRangeByTimeRange");
}

} // namespace storage_impl
