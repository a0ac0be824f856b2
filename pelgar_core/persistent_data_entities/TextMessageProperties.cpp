#include "TextMessageProperties.h"

#include "FlatSet.h"

#include "ArgMap.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

namespace {

enum Key : qint16 {
    PriorityKey = 1,
    LastEditedKey = 2,
    ReadTimestampsKey = 3,
    IssueTypeKey = 4,
    IssueStatusKey = 5,
    IssueAssigneesKey = 6,
    DateTimeDurationKey = 7,
    RepliedToKey = 8,
    UserReactionsKey = 9,
};

// Read for a missing enumeration key, so that its absence is logged by fromInt.
constexpr qint8 kMissingNumber = -1;

} // namespace

QByteArray TextMessageProperties::toByteArray() const
{
    ArgMap map;
    map.setInt8(PriorityKey, qint8(m_priority.value()));
    map.setInt64(LastEditedKey, m_lastEditedUtcMillis);
    map.setByteArray(ReadTimestampsKey, m_textMessageReadTimestamps.toByteArray());
    map.setInt8(IssueTypeKey, qint8(m_issueType.value()));
    map.setInt8(IssueStatusKey, qint8(m_issueStatus.value()));
    map.setInt64List(IssueAssigneesKey, m_issueAssignees);
    map.setByteArray(DateTimeDurationKey, m_dateTimeDuration.toByteArray());
    map.setInt64(RepliedToKey, m_repliedToTextMessageId);
    map.setByteArray(UserReactionsKey, m_textMessageUserReactions.toByteArray());
    return map.toByteArray();
}

TextMessageProperties TextMessageProperties::fromByteArray(const QByteArray& bytes)
{
    TextMessageProperties result;
    ArgMap map;
    if (!ArgMap::fromByteArray(bytes, &map)) {
        return result;
    }
    result.m_priority = TextMessagePriority::fromInt(map.getInt8(PriorityKey, kMissingNumber));
    result.m_lastEditedUtcMillis = map.getInt64(LastEditedKey, 0);
    result.m_textMessageReadTimestamps
        = TextMessageReadTimestamps::fromByteArray(map.getByteArray(ReadTimestampsKey, QByteArray()));
    result.m_issueType = IssueType::fromInt(map.getInt8(IssueTypeKey, kMissingNumber));
    result.m_issueStatus = IssueStatus::fromInt(map.getInt8(IssueStatusKey, kMissingNumber));
    result.m_issueAssignees = FlatSet<qint64>(map.getInt64List(IssueAssigneesKey, QList<qint64>())).list();
    result.m_dateTimeDuration = DateTimeDuration::fromByteArray(map.getByteArray(DateTimeDurationKey, QByteArray()));
    result.m_repliedToTextMessageId = map.getInt64(RepliedToKey, -1);
    result.m_textMessageUserReactions
        = TextMessageUserReactions::fromByteArray(map.getByteArray(UserReactionsKey, QByteArray()));
    return result;
}

TextMessageReadTimestamps TextMessageProperties::textMessageReadTimestampsFromByteArray(const QByteArray& bytes)
{
    ArgMap map;
    if (!ArgMap::fromByteArray(bytes, &map)) {
        return TextMessageReadTimestamps();
    }
    return TextMessageReadTimestamps::fromByteArray(map.getByteArray(ReadTimestampsKey, QByteArray()));
}

QString TextMessageProperties::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME)
        .add(QStringLiteral("m_priority.name()"), m_priority.name())
        .add(QStringLiteral("m_lastEditedUtcMillis"), QString::number(m_lastEditedUtcMillis))
        .add(QStringLiteral("m_textMessageReadTimestamps.toString()"), m_textMessageReadTimestamps.toString())
        .add(QStringLiteral("m_issueType.name()"), m_issueType.name())
        .add(QStringLiteral("m_issueStatus.name()"), m_issueStatus.name())
        .add(QStringLiteral("m_issueAssignees"), m_issueAssignees)
        .add(QStringLiteral("m_dateTimeDuration.toDebugString()"), m_dateTimeDuration.toDebugString())
        .add(QStringLiteral("m_repliedToTextMessageId"), QString::number(m_repliedToTextMessageId))
        .toString();
}
