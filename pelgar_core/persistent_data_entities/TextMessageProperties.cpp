#include "TextMessageProperties.h"

#include "FlatSet.h"

#include "FieldTable.h"

// Read alone by textMessageReadTimestampsFromByteArray.
constexpr qint16 kTextMessageReadTimestampsKey = 3;

const FieldTable<TextMessageProperties>& TextMessageProperties::fields()
{
    using R = TextMessageProperties;
    // The enumerations come from clients: a missing key is the default, silently, and an
    // undefined number falls back with a limited warning, since every post carries them.
    static const FieldTable<R> table("TextMessageProperties",
        {
            { 1, &R::m_priority, arg_item::Int8, "m_priority.name()",
                field::decodeBy([](qint8 number) { return TextMessagePriority::fromClientInt(number); }) },
            { 2, &R::m_lastEditedUtcMillis, arg_item::Int64, "m_lastEditedUtcMillis" },
            { kTextMessageReadTimestampsKey, &R::m_textMessageReadTimestamps, arg_item::ByteArray,
                "m_textMessageReadTimestamps.toString()" },
            { 4, &R::m_issueType, arg_item::Int8, "m_issueType.name()",
                field::decodeBy([](qint8 number) { return IssueType::fromClientInt(number); }) },
            { 5, &R::m_issueStatus, arg_item::Int8, "m_issueStatus.name()",
                field::decodeBy([](qint8 number) { return IssueStatus::fromClientInt(number); }) },
            { 6, &R::m_issueAssignees, arg_item::Int64List, "m_issueAssignees",
                field::decodeBy([](const QList<qint64>& ids) { return FlatSet<qint64>(ids).list(); }) },
            { 7, &R::m_dateTimeDuration, arg_item::ByteArray, "m_dateTimeDuration.toDebugString()",
                field_text::by([](const DateTimeDuration& duration) { return duration.toDebugString(); }) },
            { 8, &R::m_repliedToTextMessageId, arg_item::Int64, "m_repliedToTextMessageId" },
            { 9, &R::m_textMessageUserReactions, arg_item::ByteArray, "m_textMessageUserReactions",
                field_text::hidden },
        });
    return table;
}

bool TextMessageProperties::operator==(const TextMessageProperties& other) const
{
    // The assignees by size first: Qt compares lists of numbers with memcmp, and of two empty
    // lists one may hold an allocation and the other a null pointer, undefined there even for
    // no bytes.
    const bool sameAssignees = m_issueAssignees.size() == other.m_issueAssignees.size()
        && (m_issueAssignees.isEmpty() || m_issueAssignees == other.m_issueAssignees);
    return sameAssignees && m_priority == other.m_priority && m_lastEditedUtcMillis == other.m_lastEditedUtcMillis
        && m_textMessageReadTimestamps == other.m_textMessageReadTimestamps && m_issueType == other.m_issueType
        && m_issueStatus == other.m_issueStatus && m_dateTimeDuration == other.m_dateTimeDuration
        && m_repliedToTextMessageId == other.m_repliedToTextMessageId
        && m_textMessageUserReactions == other.m_textMessageUserReactions;
}

QByteArray TextMessageProperties::toByteArray() const
{
    return fields().toByteArray(*this);
}

TextMessageProperties TextMessageProperties::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

TextMessageReadTimestamps TextMessageProperties::textMessageReadTimestampsFromByteArray(const QByteArray& bytes)
{
    ArgMap map;
    if (!ArgMap::fromByteArray(bytes, &map)) {
        return TextMessageReadTimestamps();
    }
    return TextMessageReadTimestamps::fromByteArray(map.getByteArray(kTextMessageReadTimestampsKey, QByteArray()));
}

QString TextMessageProperties::toString() const
{
    return fields().toString(*this);
}
