#include "TextMessageEngineImpl.h"

#include "DiscussionChart.h"
#include "EngineImpl.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "IssueChart.h"
#include "IssueChartQuery.h"
#include "NotImplementedYet.h"
#include "TextMarkupType.h"
#include "TextMessage.h"
#include "TextMessageProperties.h"
#include "TextMessageSet.h"
#include "TextMessageType.h"
#include "UnreadTextMessagesSummary.h"

#include <QByteArray>

namespace engine_impl {

TextMessageEngineImpl::TextMessageEngineImpl(Storage* storage, EngineImpl* engine)
    : TextMessageEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

qint64 TextMessageEngineImpl::nextTextMessageId()
{
    logNotImplementedYet(Q_FUNC_INFO);
    return qint64();
}

void TextMessageEngineImpl::createTextMessage(const TextMessage&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

qint64 TextMessageEngineImpl::createTextMessageFromFields(
    qint64, qint64, qint64, const TextMessageType&, const TextMarkupType&, const QString&, const TextMessageProperties&)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return qint64();
}

void TextMessageEngineImpl::updateTextMessage(const TextMessage&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void TextMessageEngineImpl::insertOrUpdateTextMessages(const QList<TextMessage>&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void TextMessageEngineImpl::deleteTextMessage(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void TextMessageEngineImpl::deleteTextMessagesByUserId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void TextMessageEngineImpl::deleteTextMessagesByRoomId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void TextMessageEngineImpl::deleteTextMessagesByRoomIdAndRange(qint64, const EntityIdRange&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

TextMessage TextMessageEngineImpl::textMessageByTextMessageId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessage();
}

TextMessage TextMessageEngineImpl::previousTextMessage(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessage();
}

TextMessage TextMessageEngineImpl::latestTextMessageInRoom(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessage();
}

TextMessage TextMessageEngineImpl::lastTextMessageByUserIdAndRoomId(qint64, qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessage();
}

TextMessage TextMessageEngineImpl::lastTopLevelTextMessageByRoomId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessage();
}

TextMessage TextMessageEngineImpl::lastTopLevelTextMessageByUserIdAndRoomId(qint64, qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessage();
}

TextMessage TextMessageEngineImpl::lastTextMessageByUserIdInDiscussion(qint64, qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessage();
}

TextMessageSet TextMessageEngineImpl::textMessagesByTextMessageIdsForUser(const FlatSet<qint64>&, qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessageSet();
}

TextMessageSet TextMessageEngineImpl::textMessagesByRoomIdsAndTextMessageType(
    const FlatSet<qint64>&, const TextMessageType&)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessageSet();
}

IssueChart TextMessageEngineImpl::issueSummaries(const IssueChartQuery&)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return IssueChart();
}

QList<qint64> TextMessageEngineImpl::meetingsOfUser(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return QList<qint64>();
}

EntityIdToLastModifiedMap TextMessageEngineImpl::textMessageIdToLastModifiedByRoomIdAndRange(
    qint64, const EntityIdRange&)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return EntityIdToLastModifiedMap();
}

EntityIdToLastModifiedMap TextMessageEngineImpl::textMessageIdToLastModifiedByRoomId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return EntityIdToLastModifiedMap();
}

DiscussionChart TextMessageEngineImpl::discussionChartByRoomId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return DiscussionChart();
}

FlatSet<qint64> TextMessageEngineImpl::discussionTextMessageIds(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return FlatSet<qint64>();
}

FlatSet<qint64> TextMessageEngineImpl::discussionParticipantUserIds(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return FlatSet<qint64>();
}

QByteArray TextMessageEngineImpl::textMessagePagesChecksum(qint64, int)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return QByteArray();
}

TextMessageSet TextMessageEngineImpl::latestTextMessagesInRoom(qint64, qint64, int)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessageSet();
}

TextMessageSet TextMessageEngineImpl::textMessagesBefore(qint64, qint64, qint64, int)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessageSet();
}

TextMessageSet TextMessageEngineImpl::textMessagesAfter(qint64, qint64, qint64, int)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return TextMessageSet();
}

void TextMessageEngineImpl::setTextMessagesReadTimestamps(qint64, const QMap<qint64, qint64>&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

UnreadTextMessagesSummary TextMessageEngineImpl::unreadTextMessagesSummary(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return UnreadTextMessagesSummary();
}

void TextMessageEngineImpl::markTextMessagesAsRead(const FlatSet<qint64>&, qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void TextMessageEngineImpl::markRoomAsRead(qint64, qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

FlatSet<qint64> TextMessageEngineImpl::distinctUserIdsByRoomId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return FlatSet<qint64>();
}

qint64 TextMessageEngineImpl::textMessageCount()
{
    logNotImplementedYet(Q_FUNC_INFO);
    return qint64();
}

} // namespace engine_impl
