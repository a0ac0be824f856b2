#pragma once

#include "DateTimeDuration.h"
#include "IssueStatus.h"
#include "IssueType.h"
#include "TextMessagePriority.h"
#include "TextMessageReadTimestamps.h"
#include "TextMessageUserReactions.h"

#include <QList>

template <typename R> class FieldTable;

// Everything about a text message that is not a column of its table; keyed in its byte
// form by the numbers 1 to 9.
class TextMessageProperties {
public:
    TextMessageProperties() = default;

    TextMessagePriority priority() const { return m_priority; }
    qint64 lastEditedUtcMillis() const { return m_lastEditedUtcMillis; }
    const TextMessageReadTimestamps& textMessageReadTimestamps() const { return m_textMessageReadTimestamps; }
    TextMessageReadTimestamps& textMessageReadTimestamps() { return m_textMessageReadTimestamps; }
    IssueType issueType() const { return m_issueType; }
    IssueStatus issueStatus() const { return m_issueStatus; }
    QList<qint64> issueAssignees() const { return m_issueAssignees; }
    DateTimeDuration dateTimeDuration() const { return m_dateTimeDuration; }
    qint64 repliedToTextMessageId() const { return m_repliedToTextMessageId; }
    const TextMessageUserReactions& textMessageUserReactions() const { return m_textMessageUserReactions; }
    TextMessageUserReactions& textMessageUserReactions() { return m_textMessageUserReactions; }

    void setPriority(const TextMessagePriority& priority) { m_priority = priority; }
    void setLastEditedUtcMillis(qint64 lastEditedUtcMillis) { m_lastEditedUtcMillis = lastEditedUtcMillis; }
    void setTextMessageReadTimestamps(const TextMessageReadTimestamps& timestamps)
    {
        m_textMessageReadTimestamps = timestamps;
    }
    void setIssueType(const IssueType& issueType) { m_issueType = issueType; }
    void setIssueStatus(const IssueStatus& issueStatus) { m_issueStatus = issueStatus; }
    // Kept as given; sorted and freed of repeats only when read back from bytes.
    void setIssueAssignees(const QList<qint64>& issueAssignees) { m_issueAssignees = issueAssignees; }
    void setDateTimeDuration(const DateTimeDuration& dateTimeDuration) { m_dateTimeDuration = dateTimeDuration; }
    void setRepliedToTextMessageId(qint64 repliedToTextMessageId) { m_repliedToTextMessageId = repliedToTextMessageId; }
    void setTextMessageUserReactions(const TextMessageUserReactions& reactions)
    {
        m_textMessageUserReactions = reactions;
    }

    bool operator==(const TextMessageProperties& other) const;

    // Always all nine keys.
    QByteArray toByteArray() const;
    // The default record when the bytes are no ArgMap; a missing key keeps its default.
    static TextMessageProperties fromByteArray(const QByteArray& bytes);
    // Only the read timestamps of a property byte form.
    static TextMessageReadTimestamps textMessageReadTimestampsFromByteArray(const QByteArray& bytes);

    // Leaves the reactions out.
    QString toString() const;

private:
    static const FieldTable<TextMessageProperties>& fields();

    TextMessagePriority m_priority = TextMessagePriority::Normal;
    qint64 m_lastEditedUtcMillis = 0;
    TextMessageReadTimestamps m_textMessageReadTimestamps;
    IssueType m_issueType = IssueType::Task;
    IssueStatus m_issueStatus = IssueStatus::Backlog;
    QList<qint64> m_issueAssignees;
    DateTimeDuration m_dateTimeDuration;
    qint64 m_repliedToTextMessageId = -1;
    TextMessageUserReactions m_textMessageUserReactions;
};
