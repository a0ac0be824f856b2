#pragma once

#include "FlatSet.h"
#include "IssueStatus.h"
#include "IssueType.h"
#include "TextMessagePriority.h"

#include <QHashFunctions>

class TextMessageProperties;

// A filter over a server's issues; an empty set places no condition. The storage cache
// keeps the charts of queries in a hash keyed by the query.
class IssueChartQuery {
public:
    IssueChartQuery(const FlatSet<qint64>& userIds, const FlatSet<qint64>& roomIds,
        const FlatSet<qint64>& issueAssignees, const FlatSet<IssueType>& issueTypes,
        const FlatSet<IssueStatus>& issueStatuses, const FlatSet<TextMessagePriority>& textMessagePriorities,
        bool includeIssuesWithoutAssignees);

    FlatSet<qint64> userIds() const { return m_userIds; }
    FlatSet<qint64> roomIds() const { return m_roomIds; }
    FlatSet<qint64> issueAssignees() const { return m_issueAssignees; }
    FlatSet<IssueType> issueTypes() const { return m_issueTypes; }
    FlatSet<IssueStatus> issueStatuses() const { return m_issueStatuses; }
    FlatSet<TextMessagePriority> textMessagePriorities() const { return m_textMessagePriorities; }
    bool includeIssuesWithoutAssignees() const { return m_includeIssuesWithoutAssignees; }

    bool operator==(const IssueChartQuery& other) const = default;

    // Assignees count only when the assignee set is not empty or issues without assignees
    // are asked for; then an issue must have one of the set's assignees, or none at all
    // when those are included.
    bool accepts(qint64 userId, qint64 roomId, const TextMessageProperties& properties) const;

private:
    FlatSet<qint64> m_userIds;
    FlatSet<qint64> m_roomIds;
    FlatSet<qint64> m_issueAssignees;
    FlatSet<IssueType> m_issueTypes;
    FlatSet<IssueStatus> m_issueStatuses;
    FlatSet<TextMessagePriority> m_textMessagePriorities;
    bool m_includeIssuesWithoutAssignees = false;
};

size_t qHash(const IssueChartQuery& query, size_t seed = 0);
