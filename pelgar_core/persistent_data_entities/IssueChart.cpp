/*
 * Stores the groups and id sets as given, so the caller must pass sets that already match each
 * other.
 */
#include "IssueChart.h"

IssueChart::IssueChart(const QHash<IssueStatus, FlatSet<qint64>>& issueIdsByIssueStatus, const FlatSet<qint64>& roomIds,
    const FlatSet<qint64>& userIds, const FlatSet<qint64>& issueAssignees)
    : m_issueIdsByIssueStatus(issueIdsByIssueStatus)
    , m_roomIds(roomIds)
    , m_userIds(userIds)
    , m_issueAssignees(issueAssignees)
{
}
