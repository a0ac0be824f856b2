/*
 * Carries the result of a chart query as plain values. A default chart is empty, and the getters
 * return copies, so changing a returned set leaves the chart as it was.
 */
#pragma once

#include "FlatSet.h"
#include "IssueStatus.h"

#include <QHash>

// The issues an IssueChartQuery accepted, grouped by status, with their rooms, authors and
// assignees.
class IssueChart {
public:
    IssueChart() = default;
    IssueChart(const QHash<IssueStatus, FlatSet<qint64>>& issueIdsByIssueStatus, const FlatSet<qint64>& roomIds,
        const FlatSet<qint64>& userIds, const FlatSet<qint64>& issueAssignees);

    // QHash has no fixed order, so callers that show statuses in sequence must sort the keys.
    QHash<IssueStatus, FlatSet<qint64>> issueIdsByIssueStatus() const { return m_issueIdsByIssueStatus; }
    FlatSet<qint64> roomIds() const { return m_roomIds; }
    FlatSet<qint64> userIds() const { return m_userIds; }
    FlatSet<qint64> issueAssignees() const { return m_issueAssignees; }

private:
    QHash<IssueStatus, FlatSet<qint64>> m_issueIdsByIssueStatus;
    FlatSet<qint64> m_roomIds;
    FlatSet<qint64> m_userIds;
    FlatSet<qint64> m_issueAssignees;
};
